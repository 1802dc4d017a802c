#pragma once

#include "library/SpeakerSegment.h"
#include "transcription/DiarisedSpan.h"

#include <map>
#include <string>
#include <vector>

namespace nembit {

struct SummaryResult;

// Putting people's names to speaker labels: whether to ask the note writer, the request in the
// notes prompt, which offered names to keep, and renaming the segments.
struct SpeakerNaming {
    using NameMap = std::map<std::string, std::string>;

    static constexpr std::size_t maximumSpeakers = 8;
    static constexpr std::size_t minimumTranscriptCharacters = 200;
    static constexpr const char* unattributed = "Unattributed";

    // Distinct speaker names in order of first appearance.
    static std::vector<std::string> labels(const std::vector<SpeakerSegment>& segments);
    // One "name: text" line per segment.
    static std::string labelledTranscript(const std::vector<SpeakerSegment>& segments);
    static bool shouldAttempt(const std::vector<std::string>& speakerLabels, const std::string& transcript);
    static std::string promptSection(const std::vector<std::string>& labels, const std::vector<std::string>& attendees);
    // The offered names backed by an attendee or by a whole word of the transcript.
    static NameMap justified(const NameMap& answer, const std::vector<std::string>& labels,
                             const std::vector<std::string>& attendees, const std::string& transcript);
    static SummaryResult stripped(SummaryResult summary);
    static std::vector<SpeakerSegment> apply(const NameMap& names, const std::vector<SpeakerSegment>& segments);

    // Segments from the diariser's spans: "Speaker N" (initial "SN"), or "Unattributed" ("?").
    static std::vector<SpeakerSegment> segments(const std::vector<DiarisedSpan>& spans);
    // The segments cut at the end of the audio; a duration of zero or less leaves them as they are.
    static std::vector<SpeakerSegment> within(const std::vector<SpeakerSegment>& segments, double duration);
};

} // namespace nembit
