#pragma once

#include "base/Error.h"

#include <string>

namespace nembit {

enum class CloudSTTErrorKind { missingKey, httpError, invalidResponse };

// Why a cloud route did not transcribe; the sentence tells the user why the
// recording was transcribed differently than chosen.
class CloudSTTError : public CaseError<CloudSTTErrorKind> {
public:
    using Kind = CloudSTTErrorKind;
    // `name`: "OpenAI", "ElevenLabs" or "cloud transcription".
    static CloudSTTError missingKey(const std::string& name);
    // `detail` arrives already cut by the thrower.
    static CloudSTTError httpError(int status, const std::string& detail);
    static CloudSTTError invalidResponse();

    int status() const { return status_; }

private:
    CloudSTTError(Kind kind, std::string sentence, int status = 0)
        : CaseError(kind, std::move(sentence)), status_(status) {}
    int status_;
};

} // namespace nembit
