#pragma once

#include "library/WordTimestamp.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit::DictationCleanup {

// Decides which passages of the on-device recogniser's output are speech worth keeping.
// Pure functions; any thread.
struct SpeechGate {
    static constexpr float noSpeechThreshold = 0.6f;
    static constexpr float logProbThreshold = -1.0f;
    static constexpr float firstTokenLogProbThreshold = -1.5f;
    static constexpr float compressionRatioThreshold = 2.4f;
    static constexpr float voiceRMSThreshold = 0.0018f;

    enum class Rejection { silence, repetition, noSpeech };
    static std::string_view rawValue(Rejection rejection);
    static std::optional<Rejection> rejectionFromRawValue(std::string_view raw);

    struct Passage {
        std::string text;
        double seconds = 0;
        float noSpeechProb = 0;
        float avgLogprob = 0;
        float compressionRatio = 0;
        std::vector<WordTimestamp> words;
        friend bool operator==(const Passage&, const Passage&) = default;
    };

    struct Dropped {
        int passages = 0;
        double seconds = 0;
        std::map<Rejection, int> byReason;
        friend bool operator==(const Dropped&, const Dropped&) = default;
    };

    struct Filtered {
        struct Signals {
            float noSpeechProb = 0;
            float avgLogprob = 0;
            float compressionRatio = 0;
            friend bool operator==(const Signals&, const Signals&) = default;
        };
        std::string text; // kept passages as received, joined by single spaces
        std::vector<WordTimestamp> words;
        Dropped dropped;
        int keptCount = 0;
        std::optional<Signals> onlyKeptSignals;

        std::string logSummary() const;
        friend bool operator==(const Filtered&, const Filtered&) = default;
    };

    static std::optional<Rejection> rejection(std::string_view text, float noSpeechProb, float avgLogprob,
                                              float compressionRatio);
    static bool keeps(std::string_view text, float noSpeechProb, float avgLogprob, float compressionRatio);
    static Filtered filter(const std::vector<Passage>& passages);
    // "3 passages holding no speech were left out, 12 seconds in total."; none when nothing was dropped.
    static std::optional<std::string> droppedSummary(const Dropped& dropped);
    // Whether some window of the samples reaches the threshold's root-mean-square level.
    static bool hasVoiceActivity(const float* samples, size_t count, int windowSize, float threshold);
    static bool hasVoiceActivity(const std::vector<float>& samples, int windowSize, float threshold) {
        return hasVoiceActivity(samples.data(), samples.size(), windowSize, threshold);
    }
};

} // namespace nembit::DictationCleanup
