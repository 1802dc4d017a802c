#pragma once

#include "library/WordTimestamp.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nembit {

// The system's own speech recogniser run over a whole file, on this computer only: the last
// fallback of on-device transcription. Gives text and word times, never speakers.
class SystemSpeechTranscriber {
public:
    struct Result {
        std::string text;
        std::vector<WordTimestamp> words;
    };
    virtual ~SystemSpeechTranscriber() = default;
    // In the locale's language, else "en-US". Throws WhisperEngineError (speechNotAuthorised,
    // pipelineNotReady, speechEndedWithoutResult) or the recogniser's own Error.
    virtual Result transcribe(const std::filesystem::path& audio, const std::string& localeIdentifier) = 0;
};

} // namespace nembit
