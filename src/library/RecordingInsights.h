#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

struct SpeakerSegment;

// Talk time per speaker, word count and speaking rate for the recording screen.
class RecordingInsights {
public:
    struct TalkTime {
        std::string speakerName;
        double duration = 0; // seconds
        double share = 0;    // 0...1 of all talk

        friend bool operator==(const TalkTime&, const TalkTime&) = default;
    };

    // Longest talker first. Every segment counts at least one second, so
    // short or reversed segments still weigh in.
    static std::vector<TalkTime> talkTime(const std::vector<SpeakerSegment>& segments);
    // Pieces between runs of white space or line breaks; no text counts 0.
    static std::int64_t wordCount(const std::optional<std::string>& text);
    // "150 WPM", or "-" when there are no words or no duration.
    static std::string wordsPerMinute(std::int64_t wordCount, double durationSeconds);
};

} // namespace nembit
