#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

struct SwrContext;

namespace nembit {

// Converts interleaved 32-bit float audio of any rate and channel count to
// mono at 16 kHz (channels averaged). State carries over between calls, so a
// stream is converted without seams. No allocation per call once the first
// buffers of a steady size have passed.
class MonoResampler {
public:
    static constexpr double kOutputRate = 16000.0;

    // Nothing when no conversion from that format exists.
    static std::unique_ptr<MonoResampler> make(double inputRate, int channels);
    ~MonoResampler();
    MonoResampler(const MonoResampler&) = delete;
    MonoResampler& operator=(const MonoResampler&) = delete;

    double inputRate() const { return inputRate_; }
    int channels() const { return channels_; }
    // Room the output of `inputFrames` frames may need.
    std::size_t maxOutputFrames(std::size_t inputFrames) const;
    // Converts `frames` frames into `out`; the number of frames written, or
    // -1 on failure with `lastError()` set.
    long convert(const float* interleaved, std::size_t frames, std::span<float> out);
    // What is still held inside the filter, at the end of a stream.
    long drain(std::span<float> out);
    const std::string& lastError() const { return lastError_; }

private:
    MonoResampler(double inputRate, int channels) : inputRate_(inputRate), channels_(channels) {}
    double inputRate_;
    int channels_;
    SwrContext* swr_ = nullptr;
    std::string lastError_;
};

} // namespace nembit
