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
    systemBuffer_.reserve(kReserve);
    micBuffer_.reserve(kReserve);
}

void DualAudioStreamMixer::addSystemSamples(std::span<const float> samples, std::vector<float>& out) {
    std::lock_guard guard(lock_);
    systemBuffer_.insert(systemBuffer_.end(), samples.begin(), samples.end());
    drain(out);
}

void DualAudioStreamMixer::addMicrophoneSamples(std::span<const float> samples, std::vector<float>& out) {
    std::lock_guard guard(lock_);
    out.clear();
    if (!includeMicrophone_) return;
    micBuffer_.insert(micBuffer_.end(), samples.begin(), samples.end());
    drain(out);
}

std::size_t DualAudioStreamMixer::mixInto(std::vector<float>& out) {
    const std::size_t n = std::min(systemBuffer_.size(), micBuffer_.size());
    const std::size_t start = out.size();
    out.resize(start + n);
    const float* s = systemBuffer_.data();
    const float* m = micBuffer_.data();
    float* o = out.data() + start;
    for (std::size_t i = 0; i < n; ++i) o[i] = std::max(std::min(s[i] + m[i], 1.0f), -1.0f);
    dropFront(systemBuffer_, n);
    dropFront(micBuffer_, n);
    return n;
}

void DualAudioStreamMixer::drain(std::vector<float>& out) {
    out.clear();
    if (!includeMicrophone_) {
        out.swap(systemBuffer_);
        systemBuffer_.clear();
        if (systemBuffer_.capacity() < kReserve) systemBuffer_.reserve(kReserve);
        return;
    }
    mixInto(out);
    for (auto* leading : {&systemBuffer_, &micBuffer_}) {
        if (leading->size() > maxLeadSamples) {
            const std::size_t excess = leading->size() - maxLeadSamples;
            out.insert(out.end(), leading->begin(), leading->begin() + static_cast<std::ptrdiff_t>(excess));
            dropFront(*leading, excess);
            break;
        }
    }
}

void DualAudioStreamMixer::flush(std::vector<float>& out) {
    std::lock_guard guard(lock_);
    out.clear();
    if (includeMicrophone_) mixInto(out);
    out.insert(out.end(), systemBuffer_.begin(), systemBuffer_.end());
    out.insert(out.end(), micBuffer_.begin(), micBuffer_.end());
    systemBuffer_.clear();
    micBuffer_.clear();
}

} // namespace nembit
