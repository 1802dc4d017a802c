#pragma once

#include "capture/AudioCaptureEventStream.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nembit::test {

// Listens to one capture run on the main executor (a ManualMain in tests)
// and keeps what arrives.
class CaptureRun {
public:
    explicit CaptureRun(std::shared_ptr<AudioCaptureEventStream> stream);
    // Stops listening (which, for a source, ends its run).
    ~CaptureRun();
    CaptureRun(const CaptureRun&) = delete;
    CaptureRun& operator=(const CaptureRun&) = delete;

    // Drains the main executor until `seconds` of 16 kHz audio (by levels or
    // buffers received) or the given state arrives, or the stream ends.
    bool waitForAudioSeconds(double seconds);
    // Drains until the WAV files in `folder` hold `seconds` of audio together.
    bool waitForWrittenSeconds(const std::filesystem::path& folder, double seconds);
    // Drains until the 16 kHz samples written so far to the WAV file in
    // `folder` satisfy `holds` (at least `seconds` of them), or the stream ends.
    bool waitForWrittenAudio(const std::filesystem::path& folder, double seconds,
                             const std::function<bool(const std::vector<float>&)>& holds);
    bool waitForEnd();

    std::vector<AudioCaptureState> states() const;
    std::vector<float> levels() const;
    std::size_t samplesReceived() const { return samples_; }
    bool ended() const { return end_.has_value(); }
    // The end's error sentence, if it ended with one.
    std::optional<std::string> endError() const { return end_ ? *end_ : std::nullopt; }

private:
    std::shared_ptr<AudioCaptureEventStream> stream_;
    std::vector<AudioCaptureEvent> events_;
    std::size_t samples_ = 0;
    std::optional<std::optional<std::string>> end_;
};

} // namespace nembit::test
