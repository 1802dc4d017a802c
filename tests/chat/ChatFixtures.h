/*
 * Builds recordings and speaker segments for the chat tests, dated back from one fixed day so
 * results do not depend on today's date.
 */
#pragma once

#include "base/Date.h"
#include "library/AudioRecordingSession.h"

#include <string>
#include <vector>

namespace nembit::test {

inline const Date kChatDay = *iso8601::parse("2026-03-02T10:00:00Z", false);

// A recording of the chat fixtures: `daysAgo` before kChatDay, 30 minutes long.
inline AudioRecordingSession chatRecording(std::string title, int daysAgo = 0) {
    AudioRecordingSession r;
    r.id = Uuid::random();
    r.title = std::move(title);
    // Counts back in whole 86400-second days: 2 gives 2026-02-28T10:00:00Z.
    r.createdAt = kChatDay.adding(-86400.0 * daysAgo);
    r.duration = 1800;
    r.category = "Meeting";
    return r;
}

inline SpeakerSegment chatSegment(std::string speaker, double start, std::string text) {
    // Gives each segment a fixed length of five seconds, so 3725 ends at 3730.
    return SpeakerSegment::make(Uuid::random(), std::move(speaker), std::nullopt, start, start + 5, std::move(text));
}

// A recording transcribed into speaker turns.
inline AudioRecordingSession spokenRecording(std::string title, int daysAgo, std::vector<SpeakerSegment> segments) {
    AudioRecordingSession r = chatRecording(std::move(title), daysAgo);
    std::string text;
    // Must run before the segments are moved away below; joins their texts with single spaces.
    for (const auto& s : segments) text += (text.empty() ? "" : " ") + s.text;
    r.transcriptText = text;
    r.speakerSegments = std::move(segments);
    return r;
}

} // namespace nembit::test
