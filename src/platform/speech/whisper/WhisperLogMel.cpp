/*
 * Turns audio samples into a normalized log-scale spectrogram and cuts fixed-length windows from
 * it. The constructor does all the work: it pads the samples, transforms overlapping frames on the
 * thread pool, weighs each power spectrum with the filters, then rescales everything against one
 * global peak. Values lie bin by bin, frames_ apart, and window copies from that finished table.
 */
#include "platform/speech/whisper/WhisperLogMel.h"

#include "base/QuitStop.h"
#include "platform/speech/whisper/WhisperThreadPool.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace nembit {

namespace {

using Complex = std::complex<double>;

// Mixed radix: halves while the length is even, plain DFT for the odd rest (400 = 16 x 25).
void fft(const Complex* in, size_t stride, size_t n, Complex* out, const std::vector<Complex>& twiddle) {
    // The twiddle table holds kFft roots of unity, so a length-n transform reads every step-th
    // one; n must divide kFft. At n = 25 the step is 16.
    const size_t step = WhisperLogMel::kFft / n;
    if (n % 2 != 0) {
        for (size_t k = 0; k < n; ++k) {
            Complex s = 0;
            for (size_t j = 0; j < n; ++j)
                s += in[j * stride] * twiddle[((j * k) % n) * step];
            out[k] = s;
        }
        return;
    }
    const size_t half = n / 2;
    fft(in, stride * 2, half, out, twiddle);
    fft(in + stride, stride * 2, half, out + half, twiddle);
    // Both halves are read before either is overwritten, so the merge needs no scratch, but in and
    // out must not overlap.
    for (size_t k = 0; k < half; ++k) {
        Complex even = out[k], odd = out[k + half] * twiddle[k * step];
        out[k] = even + odd;
        out[k + half] = even - odd;
    }
}

} // namespace

WhisperLogMel::WhisperLogMel(const std::vector<float>& samples, const std::vector<float>& filters, int bins,
                             WhisperThreadPool& pool, const std::stop_token& stop)
    : bins_(bins) {
    const int64_t n = int64_t(samples.size());
    const int fftBins = kFft / 2 + 1;
    // 200 reflected samples before, 30 s and 200 zeros after.
    std::vector<float> padded(size_t(n + kFft / 2 + kWindowFrames * kHop + kFft / 2), 0.0f);
    // Sample 0 is not repeated: samples[1] lands at index 199, just before samples[0] at 200.
    // Shorter input leaves the rest zero.
    for (int i = 0; i < kFft / 2 && i + 1 < n; ++i)
        padded[size_t(kFft / 2 - 1 - i)] = samples[size_t(i + 1)];
    std::copy(samples.begin(), samples.end(), padded.begin() + kFft / 2);
    // Equals n / kHop + kWindowFrames, so a window starting anywhere up to n / kHop is full.
    frames_ = int((n + kWindowFrames * kHop) / kHop);
    audioFrames_ = int(std::max<int64_t>(0, 1 + (n + kFft / 2 - kFft) / kHop));
    data_.assign(size_t(bins) * size_t(frames_), 0.0f);

    std::vector<double> hann(kFft);
    for (int i = 0; i < kFft; ++i)
        hann[size_t(i)] = 0.5 * (1.0 - std::cos(2.0 * M_PI * i / kFft));
    std::vector<Complex> twiddle(kFft);
    for (int i = 0; i < kFft; ++i)
        twiddle[size_t(i)] = std::polar(1.0, -2.0 * M_PI * i / kFft);

    constexpr int kFramesPerTask = 64;
    // Rounds up, so 65 frames make two tasks. Each task writes only its own frames' columns of
    // data_, which needs no lock.
    pool.parallelFor((frames_ + kFramesPerTask - 1) / kFramesPerTask, [&](int64_t task, int) {
        throwIfStopped(stop); // the pool leaves the tasks not yet begun
        std::vector<Complex> in(kFft), out(kFft);
        std::vector<double> power(fftBins);
        int end = std::min<int>(frames_, int(task + 1) * kFramesPerTask);
        for (int f = int(task) * kFramesPerTask; f < end; ++f) {
            size_t start = size_t(f) * kHop;
            for (int i = 0; i < kFft; ++i) {
                size_t at = start + size_t(i);
                in[size_t(i)] = at < padded.size() ? hann[size_t(i)] * padded[at] : 0.0;
            }
            fft(in.data(), 1, kFft, out.data(), twiddle);
            for (int k = 0; k < fftBins; ++k)
                power[size_t(k)] = std::norm(out[size_t(k)]);
            for (int m = 0; m < bins; ++m) {
                const float* filter = filters.data() + size_t(m) * fftBins;
                double sum = 0;
                for (int k = 0; k < fftBins; ++k)
                    sum += filter[k] * power[size_t(k)];
                data_[size_t(m) * frames_ + size_t(f)] = float(std::log10(std::max(sum, 1e-10)));
            }
        }
    });
    // The peak spans all frames, so this waits for every task. With top = 1, values are raised to
    // at least -7 and map to -0.75 through 1.25.
    float top = data_.empty() ? 0.0f : *std::max_element(data_.begin(), data_.end());
    for (float& v : data_)
        v = (std::max(v, top - 8.0f) + 4.0f) / 4.0f;
}

std::vector<float> WhisperLogMel::window(int offset) const {
    std::vector<float> out(size_t(bins_) * kWindowFrames, 0.0f);
    // Frames past the end stay 0; offset must not be negative.
    for (int m = 0; m < bins_; ++m)
        for (int t = 0; t < kWindowFrames && offset + t < frames_; ++t)
            out[size_t(m) * kWindowFrames + size_t(t)] = data_[size_t(m) * frames_ + size_t(offset + t)];
    return out;
}

} // namespace nembit
