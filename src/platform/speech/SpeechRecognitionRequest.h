#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <stop_token>
#include <vector>

namespace nembit {

// Audio on its way to a recogniser: 16 kHz mono 16-bit samples, appended from
// the audio thread and read by the recogniser's own thread.
class SpeechRecognitionRequest {
public:
    static constexpr int kSampleRate = 16000;

    bool shouldReportPartialResults = true;
    bool requiresOnDeviceRecognition = true;
    // A whole file: recognition goes on across pauses to the end of the
    // audio, instead of ending when the speaker first pauses.
    bool recognisesWholeAudio = false;

    void append(std::span<const std::int16_t> samples);
    // No more audio comes; the recogniser then gives its final result.
    void endAudio();
    bool audioEnded() const;

    // Waits for audio and swaps everything appended so far into `block` (whose
    // storage is reused for the next appends). False once the audio has ended
    // and all of it was read, or when `stop` is requested.
    bool nextBlock(std::vector<std::int16_t>& block, std::stop_token stop);

private:
    mutable std::mutex mutex_;
    std::condition_variable_any ready_;
    std::vector<std::int16_t> pending_;
    bool ended_ = false;
};

} // namespace nembit
