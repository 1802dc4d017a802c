#pragma once

#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace nembit {

// Sums the system-audio and microphone series of one recording (both 16 kHz
// mono float), aligned by arrival order only. A series that runs ahead of the
// other by more than `maxLeadSamples` passes its excess on unmixed, so a
// silent or missing series holds the other back by at most 100 ms.
//
// Results go into a caller-owned vector whose storage is reused, and the
// mixer's own buffers keep theirs: steady use does not allocate.
class DualAudioStreamMixer {
public:
    static constexpr std::size_t maxLeadSamples = 1600;

    explicit DualAudioStreamMixer(bool includeMicrophone);

    bool includeMicrophone() const { return includeMicrophone_; }

    // Each replaces `out` with what can be emitted now.
    void addSystemSamples(std::span<const float> samples, std::vector<float>& out);
    // Dropped when the microphone is not included.
    void addMicrophoneSamples(std::span<const float> samples, std::vector<float>& out);
    // Emits everything still waiting (mixed where both have samples) and empties the mixer.
    void flush(std::vector<float>& out);

private:
    // Lock held.
    void drain(std::vector<float>& out);
    std::size_t mixInto(std::vector<float>& out);

    std::mutex lock_;
    std::vector<float> systemBuffer_;
    std::vector<float> micBuffer_;
    const bool includeMicrophone_;
};

} // namespace nembit
