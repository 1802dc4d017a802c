/*
 * Works out who speaks when in 16 kHz samples, and gives transcribed words their speakers. diarise
 * computes cepstra and a level for each 10 ms frame, picks the frames loud enough to be speech,
 * describes windows of them by mean and variance, clusters the windows into speakers, then
 * relabels the single frames and joins them into turns. attach is a separate step that matches
 * such turns with timed words. The per-frame arrays share one index, and a label of -1 marks a
 * frame without speech. A stop is checked between and inside the long steps and ends diarise with
 * an exception.
 */
#include "platform/speech/diarisation/SpeakerDiariser.h"

#include "base/QuitStop.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>
#include <thread>

namespace nembit {

namespace {

constexpr int kRate = 16000;
constexpr int kHop = 160;    // 10 ms
constexpr int kWindow = 400; // 25 ms
// The first power of two that holds a window; the 112 places after the 400 samples stay zero. Bins
// lie 16000 / 512 = 31.25 Hz apart.
constexpr int kFft = 512;
constexpr int kBins = kFft / 2 + 1;
constexpr int kMels = 40;
constexpr int kCeps = 19; // c1..c19: c0 is loudness, not voice
constexpr double kFrameSeconds = double(kHop) / kRate;
// 16000 / 160 = 100, also used as the number of frames between two looks at the stop token.
constexpr size_t kFramesPerSecond = kRate / kHop;

// Splits the indexes below `count` into contiguous ranges, runs each on its own thread and returns
// when all are done: the jthreads join as `pool` goes out of scope, which is why they may hold
// `body` by reference. Threads are limited to one per 256 items begun, so 1000 items use at most
// 1000 / 256 + 1 = 4, in ranges of 250, and fewer than 256 run on the caller's thread. The ranges
// don't overlap, so a body that writes only at its own indexes needs no lock.
template <typename Body>
void parallelFor(int threads, size_t count, Body body) {
    const size_t workers = std::max<size_t>(1, std::min<size_t>(size_t(threads), count / 256 + 1));
    if (workers == 1) return body(size_t(0), count);
    std::vector<std::jthread> pool;
    const size_t step = (count + workers - 1) / workers;
    for (size_t w = 0; w < workers; ++w) {
        const size_t from = w * step, to = std::min(count, from + step);
        if (from < to) pool.emplace_back([&body, from, to] { body(from, to); });
    }
}

// Mel-frequency cepstra of 10 ms frames, with each frame's level for telling speech from silence.
class Cepstra {
public:
    // Builds the tables that `frame` reads. Nothing changes them afterwards, so several threads
    // can share one object as long as each brings its own buffer.
    Cepstra() : hamming_(kWindow), twiddle_(kFft / 2), reversed_(kFft), filters_(size_t(kMels) * kBins, 0.0f) {
        const double pi = std::acos(-1.0);
        for (int i = 0; i < kWindow; ++i) hamming_[size_t(i)] = float(0.54 - 0.46 * std::cos(2 * pi * i / (kWindow - 1)));
        // Half a circle is enough, since the other half has the same values negated and the
        // butterfly subtracts them.
        for (int i = 0; i < kFft / 2; ++i) twiddle_[size_t(i)] = std::polar(1.0f, float(-2 * pi * i / kFft));
        // Nine bits number the 512 places. Reversing them sends 1 to 256 and 3 to 256 + 128 = 384.
        for (int i = 0, bits = 9; i < kFft; ++i) {
            int r = 0;
            for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
            reversed_[size_t(i)] = r;
        }
        auto mel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
        auto hz = [](double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); };
        const double low = mel(64.0), high = mel(7800.0);
        std::vector<double> edges(kMels + 2);
        // The 42 edges are evenly spaced in mel and then turned into fractional bin positions; the
        // lowest, 64 Hz, lies at 64 * 512 / 16000 = 2.048. Filter m uses edges m to m + 2, so
        // neighbouring filters overlap.
        for (int m = 0; m < kMels + 2; ++m) edges[size_t(m)] = hz(low + (high - low) * m / (kMels + 1)) * kFft / kRate;
        for (int m = 0; m < kMels; ++m)
            for (int k = 0; k < kBins; ++k) {
                const double l = edges[size_t(m)], c = edges[size_t(m) + 1], r = edges[size_t(m) + 2];
                double w = 0;
                // A triangle that rises from l to its peak of 1 at c and falls back to zero at r.
                if (k > l && k <= c) w = (k - l) / (c - l);
                else if (k > c && k < r) w = (r - k) / (r - c);
                filters_[size_t(m) * kBins + size_t(k)] = float(w);
            }
        for (int k = 0; k < kCeps; ++k)
            for (int m = 0; m < kMels; ++m) dct_.push_back(float(std::cos(pi * (k + 1) * (m + 0.5) / kMels)));
    }

    // ceps: [kCeps] of frame f; returns the frame's level in dB.
    float frame(const std::vector<float>& samples, size_t f, float* ceps, std::vector<std::complex<float>>& buf) const {
        const size_t at = f * kHop;
        double energy = 0;
        std::fill(buf.begin(), buf.end(), std::complex<float>{});
        for (int i = 0; i < kWindow; ++i) {
            const float x = at + size_t(i) < samples.size() ? samples[at + size_t(i)] : 0.0f;
            // Taken before the Hamming weight, so the level is that of the plain samples.
            energy += double(x) * x;
            // Samples go in at bit-reversed places, which lets the transform below run in place
            // and leave the bins in natural order.
            buf[size_t(reversed_[size_t(i)])] = x * hamming_[size_t(i)];
        }
        // A radix-2 Fourier transform that joins blocks of doubling length. The stride picks the
        // right twiddles from the one table: blocks of 8 use every 64th entry.
        for (int len = 2; len <= kFft; len <<= 1) {
            const int half = len / 2, stride = kFft / len;
            for (int s = 0; s < kFft; s += len)
                for (int j = 0; j < half; ++j) {
                    const auto t = twiddle_[size_t(j * stride)] * buf[size_t(s + j + half)];
                    buf[size_t(s + j + half)] = buf[size_t(s + j)] - t;
                    buf[size_t(s + j)] += t;
                }
        }
        float power[kBins], logMel[kMels];
        for (int k = 0; k < kBins; ++k) power[k] = std::norm(buf[size_t(k)]);
        for (int m = 0; m < kMels; ++m) {
            const float* w = &filters_[size_t(m) * kBins];
            float sum = 0;
            for (int k = 0; k < kBins; ++k) sum += w[k] * power[k];
            // The floor keeps the logarithm finite when a filter gets no energy.
            logMel[m] = std::log(std::max(sum, 1e-10f));
        }
        for (int k = 0; k < kCeps; ++k) {
            const float* d = &dct_[size_t(k) * kMels];
            float sum = 0;
            for (int m = 0; m < kMels; ++m) sum += d[m] * logMel[m];
            ceps[k] = sum;
        }
        // Mean square in decibels: a constant 1.0 gives about 0 dB, and the small addend makes
        // pure zeros come out at -120 dB instead of minus infinity.
        return float(10.0 * std::log10(energy / kWindow + 1e-12));
    }

private:
    std::vector<float> hamming_;
    std::vector<std::complex<float>> twiddle_;
    std::vector<int> reversed_;
    std::vector<float> filters_, dct_;
};

// One speaker's voice as a diagonal Gaussian. logNorm leaves out the term in 2 pi, which is the
// same for all speakers and can't change which one scores highest.
struct Gaussian {
    float mean[kCeps]{}, invVar[kCeps]{};
    float logNorm = 0;
};

// Average-linkage clustering; gives a cluster number per row, merging while the closest pair
// is nearer than `threshold` or there are more than `maxClusters`.
std::vector<int> cluster(std::vector<float> d, size_t n, double threshold, int maxClusters, const std::stop_token& stop) {
    // `d` is a full symmetric matrix, row by row. `size` counts the windows in a live cluster and
    // `parent` links a merged row to the one that took it in. `nn` and `nnd` cache each row's
    // nearest live neighbour and its distance, so finding the closest pair takes one pass over the
    // rows instead of one over the matrix.
    std::vector<int> size(n, 1), parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<char> active(n, 1);
    std::vector<size_t> nn(n, 0);
    std::vector<float> nnd(n, std::numeric_limits<float>::infinity());
    auto refresh = [&](size_t i) {
        nnd[i] = std::numeric_limits<float>::infinity();
        for (size_t k = 0; k < n; ++k)
            if (k != i && active[k] && d[i * n + k] < nnd[i]) nnd[i] = d[i * n + k], nn[i] = k;
    };
    for (size_t i = 0; i < n; ++i) refresh(i);
    size_t clusters = n;
    while (clusters > 1) {
        throwIfStopped(stop);
        size_t i = n;
        for (size_t k = 0; k < n; ++k)
            if (active[k] && (i == n || nnd[k] < nnd[i])) i = k;
        const size_t j = nn[i];
        if (nnd[i] >= threshold && clusters <= size_t(maxClusters)) break;
        for (size_t k = 0; k < n; ++k) {
            if (!active[k] || k == i || k == j) continue;
            // Weighting by size gives the mean over all pairs of windows without going back to
            // them: 3 windows at 0.2 and 1 at 0.6 make (0.6 + 0.6) / 4 = 0.3. Both halves of the
            // matrix are written to keep it symmetric.
            const float merged = (size[i] * d[i * n + k] + size[j] * d[j * n + k]) / float(size[i] + size[j]);
            d[i * n + k] = d[k * n + i] = merged;
        }
        size[i] += size[j];
        active[j] = 0;
        parent[j] = int(i);
        --clusters;
        for (size_t k = 0; k < n; ++k) {
            if (!active[k] || k == i) continue;
            // A row that pointed at i or j has a stale distance and needs a full scan; for the
            // others, comparing with the merged cluster is enough.
            if (nn[k] == i || nn[k] == j) refresh(k);
            else if (d[k * n + i] < nnd[k]) nnd[k] = d[k * n + i], nn[k] = i;
        }
        refresh(i);
    }
    std::vector<int> label(n);
    for (size_t i = 0; i < n; ++i) {
        // Follows the links to the surviving row. Labels are therefore row numbers with gaps
        // between them, not a count from zero.
        size_t r = i;
        while (parent[r] != int(r)) r = size_t(parent[r]);
        label[i] = int(r);
    }
    return label;
}

} // namespace

SpeakerDiariser::SpeakerDiariser() : SpeakerDiariser(Options{}) {}
SpeakerDiariser::SpeakerDiariser(Options options) : options_(options) {
    // Zero or less means one thread per processor; hardware_concurrency may itself answer 0, hence
    // the lower limit of 1.
    if (options_.threads <= 0) options_.threads = int(std::max(1u, std::thread::hardware_concurrency()));
}

std::vector<SpeakerTurn> SpeakerDiariser::diarise(const std::vector<float>& samples, std::stop_token stop) const {
    // Too short for one frame. The unsigned subtraction below would wrap around without this.
    if (samples.size() < size_t(kWindow)) return {};
    // The workers of parallelFor leave their share early once stopped; the caller throws after them.
    const QuitStop quit(std::move(stop));
    const std::stop_token halt = quit.token();
    // Counts the windows that fit entirely: 16000 samples give 15600 / 160 + 1 = 98 frames.
    const size_t frames = (samples.size() - kWindow) / kHop + 1;
    // The tables are built on the first call and shared by later ones; the language makes that
    // first construction thread-safe.
    static const Cepstra cepstra;
    std::vector<float> ceps(frames * kCeps), level(frames);
    parallelFor(options_.threads, frames, [&](size_t from, size_t to) {
        std::vector<std::complex<float>> buf(kFft);
        for (size_t f = from; f < to; ++f) {
            if ((f - from) % kFramesPerSecond == 0 && halt.stop_requested()) return;
            level[f] = cepstra.frame(samples, f, &ceps[f * kCeps], buf);
        }
    });
    throwIfStopped(halt);

    // Speech: within 30 dB of the loud frames, and above the level of a quiet room.
    std::vector<float> sorted = level;
    // The 95th percentile instead of the maximum, so that a few loud clicks don't set the floor.
    // At -20 dB the floor is -50; at -40 dB it would be -70 and is raised to -55.
    const size_t p95 = sorted.size() * 95 / 100;
    std::nth_element(sorted.begin(), sorted.begin() + long(p95), sorted.end());
    const float floorDb = std::max(sorted[p95] - 30.0f, -55.0f);
    std::vector<char> voiced(frames);
    size_t voicedCount = 0;
    for (size_t f = 0; f < frames; ++f) voicedCount += (voiced[f] = level[f] > floorDb);
    // Less than about half a second of speech is too little to tell voices apart. It also keeps
    // the divisor below from being zero.
    if (voicedCount < 50) return {};

    // Mean and variance over speech, so channel and loudness drop out.
    double mean[kCeps]{}, var[kCeps]{};
    for (size_t f = 0; f < frames; ++f)
        if (voiced[f])
            for (int k = 0; k < kCeps; ++k) mean[k] += ceps[f * kCeps + size_t(k)];
    for (double& m : mean) m /= double(voicedCount);
    for (size_t f = 0; f < frames; ++f)
        if (voiced[f])
            for (int k = 0; k < kCeps; ++k) var[k] += std::pow(ceps[f * kCeps + size_t(k)] - mean[k], 2);
    for (size_t f = 0; f < frames; ++f)
        for (int k = 0; k < kCeps; ++k)
            ceps[f * kCeps + size_t(k)] =
                float(ceps[f * kCeps + size_t(k)] - mean[k]);

    // One embedding per window holding enough speech: the mean and spread of its frames.
    // Windows are capped at a few thousand, so the distance matrix of a long recording stays small;
    // the re-assignment below labels every frame whatever the step.
    constexpr size_t kMostWindows = 3000;
    const size_t span = size_t(options_.windowSeconds / kFrameSeconds);
    // The second term limits the number of windows: 360000 frames, about an hour, force a step of
    // at least 121 frames, which makes under 3000 windows and a matrix of at most 36 MB. The added
    // one also keeps the step above zero.
    const size_t hop = std::max(size_t(options_.hopSeconds / kFrameSeconds), frames / kMostWindows + 1);
    std::vector<std::vector<float>> embeddings;
    std::vector<size_t> centres;
    for (size_t start = 0; start < frames; start += hop) {
        const size_t end = std::min(frames, start + span);
        std::vector<double> sum(kCeps, 0), sq(kCeps, 0);
        size_t count = 0;
        for (size_t f = start; f < end; ++f)
            if (voiced[f]) {
                ++count;
                for (int k = 0; k < kCeps; ++k) {
                    const double x = ceps[f * kCeps + size_t(k)];
                    sum[size_t(k)] += x;
                    sq[size_t(k)] += x * x;
                }
            }
        // With a span of 150 frames, at least 50 must be speech. The limit stays the same for a
        // shorter window at the end of the audio.
        if (count >= span / 3) {
            std::vector<float> e(2 * kCeps + 1);
            // Layout: the number of speech frames, then kCeps means, then kCeps variances. The
            // distance below reads it by these offsets.
            e[0] = float(count);
            for (int k = 0; k < kCeps; ++k) {
                const double m = sum[size_t(k)] / double(count);
                e[size_t(1 + k)] = float(m);
                // The floor keeps the later logarithm finite, as rounding can bring the difference
                // to zero or just under it.
                e[size_t(1 + kCeps + k)] = float(std::max(1e-3, sq[size_t(k)] / double(count) - m * m));
            }
            embeddings.push_back(std::move(e));
            // The centre is the middle speech frame, not the middle of the window: the third of
            // five. It thus lies in speech, and centres don't go backwards from one window to the
            // next.
            size_t centre = start, seen = 0;
            for (size_t f = start; f < end; ++f)
                if (voiced[f] && ++seen == (count + 1) / 2) centre = f;
            centres.push_back(centre);
        }
        // Any later window would hold only a part of this one.
        if (end == frames) break;
    }
    if (embeddings.empty()) return {};
    // How much likelier two windows are as two voices than as one (a per-frame likelihood ratio of
    // diagonal Gaussians): blind to loudness and to each coefficient's scale.
    const size_t n = embeddings.size();
    std::vector<float> logVar(n * kCeps);
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < kCeps; ++k) logVar[i * kCeps + size_t(k)] = std::log(embeddings[i][size_t(1 + kCeps + k)]);
    std::vector<float> distance(n * n, 0.0f);
    parallelFor(options_.threads, n, [&](size_t from, size_t to) {
        // Each pair is computed twice, once per row, so that a thread writes only to its own rows.
        for (size_t i = from; i < to && !halt.stop_requested(); ++i)
            for (size_t j = 0; j < n; ++j) {
                if (j == i) continue;
                const auto &a = embeddings[i], &b = embeddings[j];
                const float na = a[0], nb = b[0], wa = na / (na + nb), wb = nb / (na + nb);
                float glr = 0;
                for (int k = 0; k < kCeps; ++k) {
                    const float ma = a[size_t(1 + k)], mb = b[size_t(1 + k)];
                    const float va = a[size_t(1 + kCeps + k)], vb = b[size_t(1 + kCeps + k)];
                    const float m = wa * ma + wb * mb;
                    // Variance of the two windows pooled into one. With equal counts, variances of
                    // 1 and means of -1 and 1, it is 0.5 * 2 + 0.5 * 2 - 0 = 2, so this
                    // coefficient adds log 2 = 0.69, halved below to 0.35. With equal means it is
                    // 1 and adds nothing.
                    const float v = wa * (va + ma * ma) + wb * (vb + mb * mb) - m * m;
                    glr += std::log(v) - wa * logVar[i * kCeps + size_t(k)] - wb * logVar[j * kCeps + size_t(k)];
                }
                distance[i * n + j] = 0.5f * glr;
            }
    });
    throwIfStopped(halt);
    // cluster works on its own copy of the matrix, because the original distances are needed again
    // for the stray windows.
    std::vector<int> windowLabel = cluster(distance, n, options_.mergeThreshold, options_.maxSpeakers, halt);

    // Clusters of under two seconds of windows are stray windows, not speakers.
    std::vector<int> members(embeddings.size(), 0);
    for (int l : windowLabel) ++members[size_t(l)];
    // With a step of 25 frames, two seconds are 2.0 / 0.25 = 8 windows.
    const int minMembers = std::max(1, int(std::lround(2.0 / (double(hop) * kFrameSeconds))));
    int biggest = int(std::max_element(members.begin(), members.end()) - members.begin());
    // The biggest cluster counts whatever its size, so stray windows have somewhere to go even
    // when all clusters are small.
    auto big = [&](int l) { return members[size_t(l)] >= minMembers || l == biggest; };
    // Reading the labels from a copy keeps windows already moved from changing the averages for
    // those that follow.
    const std::vector<int> clustered = windowLabel;
    for (size_t w = 0; w < n; ++w) {
        if (big(clustered[w])) continue;
        std::vector<double> sum(n, 0.0), count(n, 0.0);
        for (size_t v = 0; v < n; ++v)
            if (big(clustered[v])) sum[size_t(clustered[v])] += distance[w * n + v], count[size_t(clustered[v])] += 1;
        int best = biggest;
        // Picks the big cluster with the lowest mean distance to this window, starting from the
        // biggest one.
        for (size_t l = 0; l < n; ++l)
            if (count[l] > 0 && sum[l] / count[l] < sum[size_t(best)] / std::max(1.0, count[size_t(best)])) best = int(l);
        windowLabel[w] = best;
    }
    // Renumbers the labels from zero without gaps, since they index per-speaker arrays from here
    // on: 5, 9, 5 becomes 0, 1, 0.
    std::vector<int> dense(embeddings.size(), -1);
    int speakers = 0;
    for (int& l : windowLabel) {
        if (dense[size_t(l)] < 0) dense[size_t(l)] = speakers++;
        l = dense[size_t(l)];
    }

    // Each speech frame first takes the label of the nearest window centre.
    std::vector<int> label(frames, -1);
    for (size_t f = 0, w = 0; f < frames; ++f) {
        if (!voiced[f]) continue;
        auto distance = [f](size_t c) { return c > f ? c - f : f - c; };
        while (w + 1 < centres.size() && distance(centres[w + 1]) <= distance(centres[w])) ++w;
        label[f] = windowLabel[w];
    }

    // Re-assignment: a Gaussian per speaker over its frames, frames scored against each and the
    // scores averaged over half a second, so a boundary falls where the voices change.
    if (speakers > 1) {
        // 25 frames on either side.
        const size_t half = size_t(0.25 / kFrameSeconds);
        // The second round fits the Gaussians to the labels the first one corrected.
        for (int round = 0; round < 2; ++round) {
            std::vector<Gaussian> model(static_cast<size_t>(speakers), Gaussian{});
            std::vector<double> count(size_t(speakers), 0), s(size_t(speakers) * kCeps, 0), s2(size_t(speakers) * kCeps, 0);
            for (size_t f = 0; f < frames; ++f) {
                if (label[f] < 0) continue;
                const size_t l = size_t(label[f]);
                count[l] += 1;
                for (int k = 0; k < kCeps; ++k) {
                    const double x = ceps[f * kCeps + size_t(k)];
                    s[l * kCeps + size_t(k)] += x;
                    s2[l * kCeps + size_t(k)] += x * x;
                }
            }
            for (size_t l = 0; l < size_t(speakers); ++l) {
                Gaussian& g = model[l];
                // A speaker may have lost all frames in the round before; this avoids dividing by
                // zero.
                const double n = std::max(1.0, count[l]);
                for (int k = 0; k < kCeps; ++k) {
                    const double m = s[l * kCeps + size_t(k)] / n;
                    // The floor limits the inverse variance to 20, so that a speaker with few
                    // frames doesn't get an extremely narrow Gaussian.
                    const double v = std::max(0.05, s2[l * kCeps + size_t(k)] / n - m * m);
                    g.mean[k] = float(m);
                    g.invVar[k] = float(1.0 / v);
                    g.logNorm -= float(0.5 * std::log(v));
                }
            }
            std::vector<float> score(frames * size_t(speakers), 0.0f);
            parallelFor(options_.threads, frames, [&](size_t from, size_t to) {
                for (size_t f = from; f < to; ++f) {
                    if ((f - from) % kFramesPerSecond == 0 && halt.stop_requested()) return;
                    // The scores of a frame without speech stay zero for all speakers, so it has
                    // no say in the sums below.
                    if (!voiced[f]) continue;
                    for (size_t l = 0; l < size_t(speakers); ++l) {
                        const Gaussian& g = model[l];
                        float q = 0;
                        for (int k = 0; k < kCeps; ++k) {
                            const float dx = ceps[f * kCeps + size_t(k)] - g.mean[k];
                            q += dx * dx * g.invVar[k];
                        }
                        score[f * size_t(speakers) + l] = g.logNorm - 0.5f * q;
                    }
                }
            });
            throwIfStopped(halt);
            // A sum over the half second around each frame, slid along: one pass, no copy.
            const size_t S = size_t(speakers);
            std::vector<double> window(S, 0.0);
            // `window` holds the sum of rows a to b - 1. For frame 100 that is rows 75 to 125; the
            // next frame adds row 126 and takes off row 75. At both ends of the recording the
            // range is simply shorter.
            size_t a = 0, b = 0;
            for (size_t f = 0; f < frames; ++f) {
                const size_t wantA = f > half ? f - half : 0, wantB = std::min(frames, f + half + 1);
                for (; b < wantB; ++b)
                    for (size_t l = 0; l < S; ++l) window[l] += score[b * S + l];
                for (; a < wantA; ++a)
                    for (size_t l = 0; l < S; ++l) window[l] -= score[a * S + l];
                if (!voiced[f]) continue;
                label[f] = int(std::max_element(window.begin(), window.end()) - window.begin());
            }
        }
    }

    // Runs of one label become turns; a turn under a quarter of a second joins the turn before it.
    std::vector<SpeakerTurn> turns;
    for (size_t f = 0; f < frames; ++f) {
        if (label[f] < 0) continue;
        // A frame covers 25 ms although the next starts after 10 ms. Frames without speech are
        // skipped, so a pause within one speaker's talk is bridged, while one between two speakers
        // remains a gap.
        const double start = double(f) * kFrameSeconds, end = start + double(kWindow) / kRate;
        if (!turns.empty() && turns.back().speaker == label[f]) turns.back().end = end;
        else turns.push_back({start, end, label[f]});
    }
    std::vector<SpeakerTurn> merged;
    for (size_t i = 0; i < turns.size(); ++i) {
        // A short turn with none before it takes the speaker of the turn after. If the speaker
        // then equals that of the last merged turn, only its end moves: speaker 0 until 2.0,
        // speaker 1 until 2.1 and speaker 0 until 4.0 become one turn until 4.0.
        SpeakerTurn t = turns[i];
        if (t.end - t.start < 0.25 && !merged.empty()) t.speaker = merged.back().speaker;
        else if (t.end - t.start < 0.25 && i + 1 < turns.size()) t.speaker = turns[i + 1].speaker;
        if (!merged.empty() && merged.back().speaker == t.speaker) merged.back().end = t.end;
        else merged.push_back(t);
    }
    // Numbers the speakers by first appearance in the final turns, as relabelling and joining may
    // have removed some or changed who comes first.
    std::vector<int> order(size_t(speakers), -1);
    int next = 0;
    for (auto& t : merged) {
        if (order[size_t(t.speaker)] < 0) order[size_t(t.speaker)] = next++;
        t.speaker = order[size_t(t.speaker)];
    }
    return merged;
}

// Gives each word to the turn it overlaps longest or, if it overlaps none, to the nearest one less
// than a second away. Neighbouring words with the same answer share a segment. A word with no turn
// in reach is kept with an empty speaker list, so the words stay complete and in order.
std::vector<DiarisedSegment> SpeakerDiariser::attach(const std::vector<SpeakerTurn>& turns,
                                                     const std::vector<DiarisedWord>& words) {
    std::vector<DiarisedSegment> out;
    for (const DiarisedWord& word : words) {
        int speaker = -1;
        double bestOverlap = 0, nearest = 1.0;
        for (const SpeakerTurn& t : turns) {
            // Negative when the two are apart. A word from 1.0 to 1.4 overlaps a turn ending at
            // 1.1 by 0.1 and one starting there by 0.3, so it goes to the second.
            const double overlap = std::min<double>(word.end, t.end) - std::max<double>(word.start, t.start);
            if (overlap > bestOverlap) bestOverlap = overlap, speaker = t.speaker;
            // Gaps matter only until some overlap is found; an overlap found later replaces a
            // speaker chosen by nearness.
            if (bestOverlap <= 0) {
                const double gap = std::max(t.start - word.end, word.start - t.end);
                if (gap >= 0 && gap < nearest) nearest = gap, speaker = t.speaker;
            }
        }
        std::vector<int> speakers;
        if (speaker >= 0) speakers.push_back(speaker);
        if (out.empty() || out.back().speakers != speakers) out.push_back({speakers, {}});
        out.back().words.push_back(word);
    }
    return out;
}

} // namespace nembit
