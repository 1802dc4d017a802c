/*
 * Declares the speech engine's error type: a list of cases and one factory function for each,
 * built on the shared CaseError base that carries case and message together.
 */
#pragma once

#include "base/Error.h"

#include <string>

namespace nembit {

// A new case needs a factory below and its sentence in the source file.
enum class WhisperEngineErrorCase {
    speechNotAuthorised,
    unsafeModelName,
    modelCorrupt,
    pipelineNotReady,
    modelFolderUnavailable,
    speechEndedWithoutResult,
    modelBusy,
};

// What the on-device speech engine reports; what() is the sentence for the user.
class WhisperEngineError : public CaseError<WhisperEngineErrorCase> {
public:
    using CaseError::CaseError;

    // Takes the finished sentence, which what() then returns to the user.
    static WhisperEngineError speechNotAuthorised(std::string message);
    static WhisperEngineError unsafeModelName(const std::string& name);
    static WhisperEngineError modelCorrupt(std::string message);
    static WhisperEngineError pipelineNotReady();
    static WhisperEngineError modelFolderUnavailable();
    static WhisperEngineError speechEndedWithoutResult();
    static WhisperEngineError modelBusy();
};

} // namespace nembit
