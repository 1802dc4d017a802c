/*
 * Converts interleaved float audio of any accepted rate and channel count to mono at one output
 * rate with libswresample. make builds a ready converter or returns null; convert is then called
 * for successive blocks, and drain fetches the tail the filter still holds.
 */
#include "platform/audio/MonoResampler.h"

#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace nembit {

namespace {
std::string ffmpegError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}
} // namespace

std::unique_ptr<MonoResampler> MonoResampler::make(double inputRate, int channels) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(inputRate >= 1.0 && inputRate <= 768000.0) || channels < 1 || channels > 32) return nullptr;
    std::unique_ptr<MonoResampler> r(new MonoResampler(inputRate, channels));
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, channels);
    AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_MONO;
    int status = swr_alloc_set_opts2(&r->swr_, &outLayout, AV_SAMPLE_FMT_FLT, static_cast<int>(kOutputRate),
                                     &inLayout, AV_SAMPLE_FMT_FLT, static_cast<int>(std::lround(inputRate)), 0,
                                     nullptr);
    av_channel_layout_uninit(&inLayout);
    if (status < 0 || !r->swr_) return nullptr;
    // An even average of the channels: a sound on both sides keeps its level.
    std::vector<double> matrix(static_cast<std::size_t>(channels), 1.0 / channels);
    // The matrix is accepted only between allocation and swr_init, which would otherwise build a
    // default mix.
    if (swr_set_matrix(r->swr_, matrix.data(), channels) < 0) return nullptr;
    if (swr_init(r->swr_) < 0) return nullptr;
    return r;
}

MonoResampler::~MonoResampler() { swr_free(&swr_); }

std::size_t MonoResampler::maxOutputFrames(std::size_t inputFrames) const {
    // Rounds up and adds 64 frames of room: at an input rate equal to the output rate, 480 frames
    // give 544.
    return static_cast<std::size_t>(std::ceil(static_cast<double>(inputFrames) * kOutputRate / inputRate_)) + 64;
}

long MonoResampler::convert(const float* interleaved, std::size_t frames, std::span<float> out) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(interleaved);
    auto* o = reinterpret_cast<std::uint8_t*>(out.data());
    // Counts are frames, not bytes. Input that does not fit `out` is buffered by the converter and
    // comes out in later calls.
    const int n = swr_convert(swr_, &o, static_cast<int>(out.size()), &in, static_cast<int>(frames));
    if (n < 0) {
        lastError_ = ffmpegError(n);
        return -1;
    }
    return n;
}

long MonoResampler::drain(std::span<float> out) {
    auto* o = reinterpret_cast<std::uint8_t*>(out.data());
    // Null input tells the converter that no more audio follows, so it releases its delayed
    // samples.
    const int n = swr_convert(swr_, &o, static_cast<int>(out.size()), nullptr, 0);
    if (n < 0) {
        lastError_ = ffmpegError(n);
        return -1;
    }
    return n;
}

} // namespace nembit
