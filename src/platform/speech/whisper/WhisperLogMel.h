#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

namespace nembit {

class WhisperThreadPool;

// The log-mel spectrogram of a whole recording, normalised over all of it, as the encoder reads it.
class WhisperLogMel {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kHop = 160;
    static constexpr int kFft = 400;
    static constexpr int kWindowFrames = 3000;

    // filters: [bins][fftBins] with fftBins = kFft / 2 + 1. Throws MainLoopStopped once `stop` is
    // requested, looking at it every 64 frames.
    WhisperLogMel(const std::vector<float>& samples, const std::vector<float>& filters, int bins,
                  WhisperThreadPool& pool, const std::stop_token& stop = {});

    int bins() const { return bins_; }
    int frames() const { return frames_; }
    // Frames that hold audio rather than the trailing padding.
    int audioFrames() const { return audioFrames_; }
    const std::vector<float>& data() const { return data_; } // [bins][frames]
    // [bins][kWindowFrames] from the frame offset on, zeros past the end.
    std::vector<float> window(int offset) const;

private:
    int bins_;
    int frames_ = 0;
    int audioFrames_ = 0;
    std::vector<float> data_;
};

} // namespace nembit
