#pragma once

#include "transcription/SystemSpeechTranscriber.h"

#include <functional>
#include <memory>
#include <string_view>

namespace nembit {

class SpeechRecognizer;

// The system speech recogniser (PocketSphinx here) over a whole file: asks
// for permission, makes a recogniser for the locale or else "en-US", feeds it
// the file at 16 kHz and waits for the one final result with word times.
class SpeechFileTranscriber final : public SystemSpeechTranscriber {
public:
    struct Dependencies {
        // A recogniser for a locale identifier; none when there is none for it.
        std::function<std::unique_ptr<SpeechRecognizer>(std::string_view locale)> makeRecognizer;
        // The speech-recognition permission status, asked for when needed.
        std::function<int()> authorisation;
    };

    explicit SpeechFileTranscriber(Dependencies dependencies);
    // PocketSphinx with its installed models, and this system's permission answer.
    static Dependencies live();

    // Throws WhisperEngineError, or the recogniser's own Error. A quit, or `stop`, ends it between
    // pieces of about a second of audio with MainLoopStopped.
    Result transcribe(const std::filesystem::path& audio, const std::string& localeIdentifier,
                      std::stop_token stop = {}) override;

private:
    Dependencies deps_;
};

} // namespace nembit
