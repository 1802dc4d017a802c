/*
 * Merges two sample series into one. Each add call appends to its own series, then drain emits the
 * overlap summed, plus the part by which one series leads too far; flush empties both at the end.
 * One lock guards both buffers and the owed counts, so the series may arrive on different threads.
 */
#include "capture/DualAudioStreamMixer.h"

#include <algorithm>

namespace nembit {

namespace {
// Room for a few buffers of lead before any storage grows.
constexpr std::size_t kReserve = 16384;

void dropFront(std::vector<float>& buffer, std::size_t n) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
}
} // namespace

DualAudioStreamMixer::DualAudioStreamMixer(bool includeMicrophone) : includeMicrophone_(includeMicrophone) {
    system_.buffer.reserve(kReserve);
    mic_.buffer.reserve(kReserve);
}

void DualAudioStreamMixer::addSystemSamples(std::span<const float> samples, std::vector<float>& out) {
    std::lock_guard guard(lock_);
    add(system_, samples, out);
}

void DualAudioStreamMixer::addMicrophoneSamples(std::span<const float> samples, std::vector<float>& out) {
    std::lock_guard guard(lock_);
    out.clear();
    if (!includeMicrophone_) return;
    add(mic_, samples, out);
}

void DualAudioStreamMixer::add(Series& series, std::span<const float> samples, std::vector<float>& out) {
    if (!samples.empty()) {
        // A first delivery, or one after a long absence, starts now; a late
        // one covers time the other series has already filled alone.
        if (!series.started || series.owed > maxOwedSamples) series.owed = 0;
        series.started = true;
        // With 500 owed, a delivery of 480 is passed over whole and leaves 20; the next one loses
        // only its first 20.
        const std::size_t skipped = std::min(series.owed, samples.size());
        series.owed -= skipped;
        series.buffer.insert(series.buffer.end(), samples.begin() + static_cast<std::ptrdiff_t>(skipped), samples.end());
    }
    drain(out);
}

std::size_t DualAudioStreamMixer::mixInto(std::vector<float>& out) {
    auto& system = system_.buffer;
    auto& mic = mic_.buffer;
    const std::size_t n = std::min(system.size(), mic.size());
    const std::size_t start = out.size();
    out.resize(start + n);
    const float* s = system.data();
    const float* m = mic.data();
    float* o = out.data() + start;
    // Two loud series can sum past full scale: 0.8 + 0.7 is held at 1.0.
    for (std::size_t i = 0; i < n; ++i) o[i] = std::max(std::min(s[i] + m[i], 1.0f), -1.0f);
    dropFront(system, n);
    dropFront(mic, n);
    return n;
}

void DualAudioStreamMixer::drain(std::vector<float>& out) {
    out.clear();
    if (!includeMicrophone_) {
        out.swap(system_.buffer);
        system_.buffer.clear();
        // The swap leaves the caller's old storage here, which may be small, so it is topped up.
        if (system_.buffer.capacity() < kReserve) system_.buffer.reserve(kReserve);
        return;
    }
    mixInto(out);
    // mixInto has emptied at least one buffer, so only one can lead. With 5000 system and 1000
    // microphone samples, 1000 are mixed, 2400 go out alone, 1600 wait and the microphone owes
    // 2400.
    for (auto [leading, late] : {std::pair{&system_, &mic_}, std::pair{&mic_, &system_}}) {
        auto& buffer = leading->buffer;
        if (buffer.size() > maxLeadSamples) {
            const std::size_t excess = buffer.size() - maxLeadSamples;
            out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(excess));
            dropFront(buffer, excess);
            // One past the limit is enough for add to see a long absence, and the count stops
            // growing there.
            late->owed = std::min(late->owed + excess, maxOwedSamples + 1);
            break;
        }
    }
}

void DualAudioStreamMixer::flush(std::vector<float>& out) {
    std::lock_guard guard(lock_);
    out.clear();
    if (includeMicrophone_) mixInto(out);
    out.insert(out.end(), system_.buffer.begin(), system_.buffer.end());
    out.insert(out.end(), mic_.buffer.begin(), mic_.buffer.end());
    system_.buffer.clear();
    mic_.buffer.clear();
}

} // namespace nembit
