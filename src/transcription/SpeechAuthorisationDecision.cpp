/*
 * Turns the system's speech permission status into either a go-ahead or a sentence for the user,
 * which SpeechFileTranscriber::transcribe throws before it makes a recogniser or opens the
 * recording.
 */
#include "transcription/SpeechAuthorisationDecision.h"

#include "app/PlatformWording.h"
#include "platform/speech/SpeechAuthorisation.h"

namespace nembit {

SpeechAuthorisation::Decision SpeechAuthorisation::decision(int status) {
    switch (status) {
    // Leaves `refusal` unset, which is what proceeds() tests; even an empty string here would
    // count as a refusal.
    case kAuthorised: return {};
    case kNotDetermined:
        return {"Speech recognition has not been allowed yet. Allow it when asked, then transcribe the recording "
                "again."};
    case kDenied:
        return {"nembit is not allowed to use speech recognition. Turn it on in " +
                std::string(PlatformWording::systemSettings) +
                ", Privacy and Security, Speech Recognition, then transcribe the recording again."};
    case kRestricted:
        return {"Speech recognition is restricted on this device, so the recording could not be transcribed here."};
    // The status is a plain int, so a value outside the four cases lands here, and its number goes
    // into the sentence because Decision carries nothing but text.
    default:
        return {"Speech recognition is unavailable: the system reported a permission state this version of nembit "
                "does not recognise (" +
                std::to_string(status) + ")."};
    }
}

} // namespace nembit
