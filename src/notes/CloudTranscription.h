#pragma once

#include "app/TranscriptionEngineMode.h"
#include "library/SpeakerSegment.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

// What the note pipeline needs of the cloud speech engines; the transcription subsystem's
// engines are installed behind it by wiring.
class CloudTranscription {
public:
    struct Result {
        std::string text;
        // "Speaker 1", "Speaker 2" and so on.
        std::vector<SpeakerSegment> speakers;
    };
    using Completion = std::function<void(Result result, std::exception_ptr error)>;

    virtual ~CloudTranscription() = default;
    // Whether the mode can be used now: its key is present, or, for the service route, the user is signed in.
    virtual bool isAvailable(TranscriptionEngineMode mode) const = 0;
    // Sends the audio; `done` runs on the main thread.
    virtual void transcribe(const std::filesystem::path& audio, TranscriptionEngineMode mode,
                            std::optional<std::string> language, std::vector<std::string> keyterms,
                            Completion done) = 0;
    // Whether the error is the service's refusal, whose sentence is shown as it stands.
    virtual bool isRefusal(const std::exception_ptr& error) const = 0;
};

} // namespace nembit
