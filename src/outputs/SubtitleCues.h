#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

struct AudioRecordingSession;
struct WordTimestamp;

// Subtitle cues of a recording: runs of eight spoken words from the word
// timings, else one cue of the whole transcript, else none.
struct SubtitleCues {
    struct Cue {
        double start = 0;
        double end = 0;
        std::string text;
        friend bool operator==(const Cue&, const Cue&) = default;
    };
    enum class Origin { wordTimings, flatTranscript, silence };
    struct List {
        std::vector<Cue> cues;
        Origin origin = Origin::silence;
        friend bool operator==(const List&, const List&) = default;
    };

    static constexpr std::size_t wordsPerCue = 8;

    // Cues follow one another: none starts before the previous one ends, none
    // ends before it starts, and a time that is not a number counts as 0.
    static List build(const AudioRecordingSession& recording);
    // The words that hold speech, bracketed notes split over several words
    // dropped; they point into `words`.
    static std::vector<const WordTimestamp*> spokenWords(const std::vector<WordTimestamp>& words);
    // The closer of the innermost "[" or "(" left open in a word.
    static std::optional<char> pendingCloser(std::string_view word);
    // Whole milliseconds, halves away from zero; negative or not a number gives 0.
    static long long milliseconds(double seconds);
    // "HH:MM:SS" then `separator` and milliseconds; hours are not capped.
    static std::string timestamp(double seconds, char separator);
    static void appendTimestamp(std::string& out, double seconds, char separator);
};

} // namespace nembit
