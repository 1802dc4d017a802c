/*
 * Builds the speech engine's errors, pairing each case with the sentence the user reads. Callers
 * go through these named functions, so the fixed wordings stay in one place and code can branch on
 * the case instead of the text.
 */
#include "transcription/WhisperEngineError.h"

namespace nembit {

using Case = WhisperEngineErrorCase;

// The sentence comes from the caller, as it does for modelCorrupt; the other cases word their own.
WhisperEngineError WhisperEngineError::speechNotAuthorised(std::string message) {
    return {Case::speechNotAuthorised, std::move(message)};
}
// The rejected name is quoted in the sentence, so even an empty or blank one shows up as "".
WhisperEngineError WhisperEngineError::unsafeModelName(const std::string& name) {
    return {Case::unsafeModelName, "\"" + name + "\" is not a usable model name, so nothing was deleted."};
}
WhisperEngineError WhisperEngineError::modelCorrupt(std::string message) {
    return {Case::modelCorrupt, std::move(message)};
}
WhisperEngineError WhisperEngineError::pipelineNotReady() {
    return {Case::pipelineNotReady, "Transcription could not start."};
}
WhisperEngineError WhisperEngineError::modelFolderUnavailable() {
    return {Case::modelFolderUnavailable, "nembit could not find its documents folder, so the model was not deleted."};
}
WhisperEngineError WhisperEngineError::speechEndedWithoutResult() {
    return {Case::speechEndedWithoutResult, "Speech recognition stopped without producing a transcript."};
}
WhisperEngineError WhisperEngineError::modelBusy() {
    return {Case::modelBusy, "The transcription model is already being downloaded."};
}

} // namespace nembit
