/*
 * Turns diarised spans into labelled segments, and replaces the labels with real names where there
 * is evidence for them. The prompt section asks for a map from label to name, the answer is
 * filtered against the labels, the invitation and the transcript, and what remains is applied to
 * the segments. Filtering needs the labels as they were before any renaming, because it looks up
 * the answer's keys among them. No state is kept between calls: each function returns a new value
 * and leaves its input as it was.
 */
#include "notes/SpeakerNaming.h"

#include "base/Graphemes.h"
#include "base/Text.h"
#include "library/SummaryResult.h"
#include "notes/NotesText.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace nembit {

namespace {

std::vector<std::string> namedLabels(const std::vector<std::string>& labels) {
    std::vector<std::string> out;
    for (const auto& l : labels)
        if (l != SpeakerNaming::unattributed) out.push_back(l);
    return out;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

// Splits at spaces only and drops the empty pieces that repeated spaces leave; a tab or line break
// stays inside its word.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; std::getline(in, w, ' ');)
        if (!w.empty()) out.push_back(w);
    return out;
}

// Makes a fresh segment under the same id, carrying over only the six values passed to make.
SpeakerSegment rebuilt(const SpeakerSegment& s) {
    return SpeakerSegment::make(s.id, s.speakerName, s.speakerInitial, s.startTime, s.endTime, s.text);
}

} // namespace

// Each label appears once, in the order of first speech, and the unattributed label is included if
// a segment has it.
std::vector<std::string> SpeakerNaming::labels(const std::vector<SpeakerSegment>& segments) {
    std::vector<std::string> out;
    for (const auto& s : segments)
        if (std::find(out.begin(), out.end(), s.speakerName) == out.end()) out.push_back(s.speakerName);
    return out;
}

std::string SpeakerNaming::labelledTranscript(const std::vector<SpeakerSegment>& segments) {
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) out += '\n';
        out += segments[i].speakerName + ": " + segments[i].text;
    }
    return out;
}

// Needs at least one real label, at most the maximum, and enough text. The transcript is trimmed
// first so that surrounding blank space does not count towards the minimum.
bool SpeakerNaming::shouldAttempt(const std::vector<std::string>& speakerLabels, const std::string& transcript) {
    const auto named = namedLabels(speakerLabels);
    if (named.empty() || named.size() > maximumSpeakers) return false;
    // Counting stops at the minimum, so a three-hour transcript costs no more than a short one.
    const std::string opening = text::graphemePrefix(text::trimmed(transcript), minimumTranscriptCharacters);
    return text::graphemeCount(opening) >= minimumTranscriptCharacters;
}

std::string SpeakerNaming::promptSection(const std::vector<std::string>& labels,
                                         const std::vector<std::string>& attendees) {
    std::vector<std::string> lines{
        "The transcript is labelled by speaker. These labels are in it: " + joined(namedLabels(labels), ", ") + ".",
        "Add a \"speakerNames\" object mapping a label to the person's real name, for any speaker you can",
        "identify from how people address each other in the conversation."};
    if (!attendees.empty())
        lines.push_back("The calendar invitation for this meeting lists: " + joined(attendees, ", ") + ".");
    lines.push_back("Leave a speaker out of \"speakerNames\" unless you are confident. A wrong name is worse than no");
    lines.push_back("name, because it records somebody as having said something they did not. Never name");
    lines.push_back("\"Unattributed\". Use only names that appear in the transcript or the invitation.");
    // The leading line break sets the section apart from the prompt text it is appended to.
    return "\n" + joined(lines, "\n");
}

// Keeps an answer only if its key is an existing label and its name was invited or spoken.
// Comparisons of names ignore case, but the result keeps the answer's own spelling, trimmed.
SpeakerNaming::NameMap SpeakerNaming::justified(const NameMap& answer, const std::vector<std::string>& labels,
                                                const std::vector<std::string>& attendees,
                                                const std::string& transcript) {
    const std::string spoken = notesText::lowercased(transcript);
    std::vector<std::string> invited;
    for (const auto& a : attendees) invited.push_back(notesText::lowercased(a));
    std::vector<std::string> loweredLabels;
    for (const auto& l : labels) loweredLabels.push_back(notesText::lowercased(l));
    const std::string loweredUnattributed = notesText::lowercased(unattributed);

    NameMap out;
    for (const auto& [label, proposed] : answer) {
        // Labels must match exactly, since renaming later looks them up by exact name; a label the
        // answer made up is dropped.
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) continue;
        if (label == unattributed) continue;
        const std::string name = text::trimmed(proposed);
        if (name.empty()) continue;
        const std::string lowered = notesText::lowercased(name);
        // Naming Speaker 1 "Speaker 2" would merge two people under one label, so a name equal to
        // any label is refused.
        if (std::find(loweredLabels.begin(), loweredLabels.end(), lowered) != loweredLabels.end()) continue;
        if (lowered == loweredUnattributed) continue;
        bool accepted = false;
        for (const auto& attendee : invited) {
            const auto parts = words(attendee);
            // For the attendee "Anna Berg", both "anna berg" and "anna" pass; "ann" does not, and
            // must be found in the transcript instead.
            if (lowered == attendee || std::find(parts.begin(), parts.end(), lowered) != parts.end()) accepted = true;
        }
        // A name inside a longer word ("Al" in "also") is no evidence that anybody was called that.
        if (!accepted) accepted = notesText::containsWholeWord(spoken, lowered);
        if (accepted) out[label] = name;
    }
    return out;
}

SummaryResult SpeakerNaming::stripped(SummaryResult summary) {
    summary.speakerNames.clear();
    return summary;
}

// Segments whose label has no entry are copied unchanged, so a partial map is fine. Renamed ones
// keep their id, times and text, and take their initials from the new name.
std::vector<SpeakerSegment> SpeakerNaming::apply(const NameMap& names, const std::vector<SpeakerSegment>& segments) {
    if (names.empty()) return segments;
    std::vector<SpeakerSegment> out;
    out.reserve(segments.size());
    for (const auto& s : segments) {
        const auto it = names.find(s.speakerName);
        if (it == names.end()) {
            out.push_back(s);
            continue;
        }
        out.push_back(SpeakerSegment::make(s.id, it->second, speakerInitials(it->second), s.startTime, s.endTime, s.text));
    }
    return out;
}

// Speaker indexes start at 0 and labels at 1, so index 0 becomes "Speaker 1" with the initial
// "S1". A span without an index becomes unattributed with "?". Ids are random, so converting the
// same spans twice gives different ones.
std::vector<SpeakerSegment> SpeakerNaming::segments(const std::vector<DiarisedSpan>& spans) {
    std::vector<SpeakerSegment> out;
    out.reserve(spans.size());
    for (const auto& span : spans) {
        const bool known = span.speakerIndex.has_value();
        const std::string number = known ? std::to_string(*span.speakerIndex + 1) : std::string();
        out.push_back(SpeakerSegment::make(Uuid::random(), known ? "Speaker " + number : std::string(unattributed),
                                           known ? "S" + number : std::string("?"), span.start, span.end, span.text));
    }
    return out;
}

std::vector<SpeakerSegment> SpeakerNaming::within(const std::vector<SpeakerSegment>& segments, double duration) {
    // Written as a negation so that NaN is caught too: with a zero, negative or non-finite
    // duration there is no limit to apply, and everything is kept.
    if (!(duration > 0) || !std::isfinite(duration)) return segments;
    std::vector<SpeakerSegment> out;
    for (const auto& s : segments) {
        // With a duration of 60, a segment from 60 to 62 is dropped and one from 58 to 63 ends at
        // 60. Checking the start first ensures that a shortened segment still ends after it
        // starts. Its text is kept whole.
        if (s.startTime >= duration) continue;
        if (s.endTime > duration) {
            SpeakerSegment cut = rebuilt(s);
            cut.endTime = duration;
            out.push_back(std::move(cut));
        } else {
            out.push_back(s);
        }
    }
    return out;
}

} // namespace nembit
