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
// The time that excess covers is then written: when the late series catches
// up, as many of its samples are passed over, so the file never holds both
// series one after the other and runs no longer than the recording. A series
// that had not yet started, or was gone for more than `maxOwedSamples`,
// joins at the present instead and loses nothing.
//
// Results go into a caller-owned vector whose storage is reused, and the
// mixer's own buffers keep theirs: steady use does not allocate.
class DualAudioStreamMixer {
public:
    static constexpr std::size_t maxLeadSamples = 1600;
    static constexpr std::size_t maxOwedSamples = 16000;

    explicit DualAudioStreamMixer(bool includeMicrophone);

    bool includeMicrophone() const { return includeMicrophone_; }

    // Each replaces `out` with what can be emitted now.
    void addSystemSamples(std::span<const float> samples, std::vector<float>& out);
    // Dropped when the microphone is not included.
    void addMicrophoneSamples(std::span<const float> samples, std::vector<float>& out);
    // Emits everything still waiting (mixed where both have samples) and empties the mixer.
    void flush(std::vector<float>& out);

private:
    // One series' samples waiting, and how many of its next samples fall in
    // time already written without it.
    struct Series {
        std::vector<float> buffer;
        std::size_t owed = 0;
        bool started = false;
    };

    // Lock held.
    void add(Series& series, std::span<const float> samples, std::vector<float>& out);
    void drain(std::vector<float>& out);
    std::size_t mixInto(std::vector<float>& out);

    std::mutex lock_;
    Series system_;
    Series mic_;
    const bool includeMicrophone_;
};

} // namespace nembit
