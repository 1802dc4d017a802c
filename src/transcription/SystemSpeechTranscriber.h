#pragma once

#include "library/WordTimestamp.h"

#include <filesystem>
#include <stop_token>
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
    // pipelineNotReady, speechEndedWithoutResult) or the recogniser's own Error, and MainLoopStopped
    // soon after `stop` is requested or the app quits.
    virtual Result transcribe(const std::filesystem::path& audio, const std::string& localeIdentifier,
                              std::stop_token stop) = 0;
};

} // namespace nembit
