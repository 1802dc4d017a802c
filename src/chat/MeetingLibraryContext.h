#pragma once

#include "base/Uuid.h"
#include "chat/Citations.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

struct AudioRecordingSession;

// What a question across many recordings lets the AI read, within a budget of
// characters: a digest of each recording, newest first, while the budget
// lasts; then transcript excerpts of the best matches, with moment stamps the
// AI may cite. Pure computation; any thread.
struct MeetingLibraryContext {
    // Bounds in user-perceived characters.
    struct Budget {
        // The whole text (the empty lines between blocks not counted).
        int totalCharacters = 24000;
        // The body of one excerpt.
        int excerptCharacters = 2000;
        static Budget standard() { return {}; }
    };

    // A stamped piece of a transcript.
    struct TimedUnit {
        double start = 0;
        // None for units built from word times.
        std::optional<std::string> speaker;
        std::string text;
        friend bool operator==(const TimedUnit&, const TimedUnit&) = default;
    };

    static constexpr int kUnitCharacters = 240;
    static constexpr double kUnitSeconds = 15;

    // Digest blocks in listing order, then excerpt blocks in rank order, "\n\n" between.
    std::string text;
    std::vector<Uuid> listedIds;
    std::vector<Uuid> excerptedIds;
    // Recordings whose digest did not fit.
    int omittedCount = 0;
    // One per listed recording, in listing order, handles "R1", "R2", ...
    std::vector<Citations::Source> sources;

    // The context of `question` over the recordings in scope (any order). Never fails.
    static MeetingLibraryContext build(const std::vector<AudioRecordingSession>& recordings,
                                       std::string_view question, Budget budget = Budget::standard());
    static MeetingLibraryContext build(const std::vector<const AudioRecordingSession*>& recordings,
                                       std::string_view question, Budget budget = Budget::standard());

    // "Searched 12 recordings, reading the transcript of 3. 2 older recordings
    // were left out, to stay within what the AI can read at once."
    static std::string statusLine(std::size_t listed, std::size_t excerpted, int omitted);
    std::string statusLine() const;
    // The same line under the name the chat screens use for it.
    static std::string coverageLine(std::size_t listed, std::size_t excerpted, int omitted) {
        return statusLine(listed, excerpted, omitted);
    }
    std::string coverageLine() const { return statusLine(); }

    // The recording's transcript as timed units: one per speaker segment, else
    // its word times in runs of up to 240 characters or 15 seconds.
    static std::vector<TimedUnit> timedUnits(const AudioRecordingSession& recording,
                                             int characterLimit = kUnitCharacters,
                                             double secondsLimit = kUnitSeconds);
    // "0:59", "12:04", "1:00:00".
    static std::string stamp(double seconds);
    // "[0:12] Ana: text" lines, joined with line feeds.
    static std::string stampedLines(const std::vector<TimedUnit>& units);
    // The lower-cased words of three or more characters that are not stop words, in order.
    static std::vector<std::string> words(std::string_view text);

    friend bool operator==(const MeetingLibraryContext&, const MeetingLibraryContext&) = default;
};

} // namespace nembit
