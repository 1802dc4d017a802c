/*
 * Screens recogniser passages by their scores and text, joins the ones that pass, and words the
 * tally of the rest. One ordered set of tests in `rejection` decides each passage; `filter`
 * applies it in sequence and gathers text, words and counts into a Filtered, which `logSummary`
 * and `droppedSummary` then draw on. Nothing is kept between calls. The voice check at the end
 * stands apart: it works on raw samples, not on passages.
 */
#include "transcription/SpeechGate.h"

#include "transcription/DictationCleanup.h"

#include <cmath>
#include <cstdio>

namespace nembit::DictationCleanup {

std::string_view SpeechGate::rawValue(Rejection rejection) {
    switch (rejection) {
    case Rejection::silence: return "silence";
    case Rejection::repetition: return "repetition";
    case Rejection::noSpeech: return "noSpeech";
    }
    return "";
}

std::optional<SpeechGate::Rejection> SpeechGate::rejectionFromRawValue(std::string_view raw) {
    for (Rejection r : {Rejection::silence, Rejection::repetition, Rejection::noSpeech})
        if (rawValue(r) == raw) return r;
    return std::nullopt;
}

// The first test that matches names the reason, so the order matters: a passage that fails both
// the silence and the repetition test counts as silence. The limits are strict, so a compression
// ratio of exactly 2.4 passes.
std::optional<SpeechGate::Rejection> SpeechGate::rejection(std::string_view text, float noSpeechProb,
                                                           float avgLogprob, float compressionRatio) {
    // Both signals must agree: noSpeechProb 0.9 with avgLogprob -0.4 goes on to the next test.
    if (noSpeechProb > noSpeechThreshold && avgLogprob < logProbThreshold) return Rejection::silence;
    if (compressionRatio > compressionRatioThreshold) return Rejection::repetition;
    if (!hasSpeech(text)) return Rejection::noSpeech;
    return std::nullopt;
}

bool SpeechGate::keeps(std::string_view text, float noSpeechProb, float avgLogprob, float compressionRatio) {
    return !rejection(text, noSpeechProb, avgLogprob, compressionRatio);
}

SpeechGate::Filtered SpeechGate::filter(const std::vector<Passage>& passages) {
    Filtered out;
    std::optional<Filtered::Signals> lastSignals;
    for (const Passage& p : passages) {
        if (const auto why = rejection(p.text, p.noSpeechProb, p.avgLogprob, p.compressionRatio)) {
            ++out.dropped.passages;
            out.dropped.seconds += p.seconds;
            ++out.dropped.byReason[*why];
            continue;
        }
        if (out.keptCount > 0) out.text += ' ';
        out.text += p.text;
        out.words.insert(out.words.end(), p.words.begin(), p.words.end());
        lastSignals = Filtered::Signals{p.noSpeechProb, p.avgLogprob, p.compressionRatio};
        ++out.keptCount;
    }
    // Set only when the input was a single passage and it was kept; one kept beside one dropped
    // leaves it empty.
    if (out.keptCount == 1 && out.dropped.passages == 0) out.onlyKeptSignals = lastSignals;
    return out;
}

std::string SpeechGate::Filtered::logSummary() const {
    std::string line = "kept " + std::to_string(keptCount) + ", dropped ";
    if (dropped.passages == 0) {
        line += "none";
    } else {
        // Sorted by raw value, which is not the order of the cases.
        std::map<std::string_view, int> reasons;
        for (const auto& [reason, count] : dropped.byReason) reasons[rawValue(reason)] = count;
        line += std::to_string(dropped.passages) + " (";
        bool first = true;
        for (const auto& [name, count] : reasons) {
            if (!first) line += ", ";
            first = false;
            line += std::to_string(count) + " " + std::string(name);
        }
        line += ")";
    }
    if (onlyKeptSignals) {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, "; one passage only, signals noSpeech %.3f avgLogprob %.3f compression %.2f",
                      double(onlyKeptSignals->noSpeechProb), double(onlyKeptSignals->avgLogprob),
                      double(onlyKeptSignals->compressionRatio));
        line += buffer;
    }
    return line;
}

std::optional<std::string> SpeechGate::droppedSummary(const Dropped& dropped) {
    if (dropped.passages == 0) return std::nullopt;
    const std::string passages =
        dropped.passages == 1 ? "1 passage" : std::to_string(dropped.passages) + " passages";
    // Rounds to the nearest whole second, so 1.4 gives "1 second" and 0.3 gives "0 seconds".
    const long long seconds = std::llround(dropped.seconds);
    const std::string secondsText = seconds == 1 ? "1 second" : std::to_string(seconds) + " seconds";
    return passages + " holding no speech " + (dropped.passages == 1 ? "was" : "were") + " left out, " +
           secondsText + " in total.";
}

bool SpeechGate::hasVoiceActivity(const float* samples, size_t count, int windowSize, float threshold) {
    if (count == 0) return false;
    // Sizes below 2, negative ones included, become one sample before the cast: a negative size
    // would turn huge, and a step of zero would never end the loop.
    const size_t window = windowSize < 2 ? 1 : size_t(windowSize);
    for (size_t at = 0; at < count; at += window) {
        // The last window may be short and is averaged over its own length: 2500 samples in
        // windows of 1000 give 1000, 1000 and 500.
        const size_t n = std::min(window, count - at);
        double sum = 0;
        for (size_t i = 0; i < n; ++i) sum += double(samples[at + i]) * double(samples[at + i]);
        if (float(std::sqrt(sum / double(n))) >= threshold) return true;
    }
    return false;
}

} // namespace nembit::DictationCleanup
