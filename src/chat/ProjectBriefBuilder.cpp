/*
 * Writes recordings out as Markdown briefs, and as prompts that put fixed instructions in front of
 * such a brief. The prompt methods call the brief methods and add their own text around the
 * result, so a change to a brief also changes its prompt. Nothing is stored between calls: each
 * result is built by appending to a string. A separate step shortens a finished text to the size
 * allowed for a link.
 */
#include "chat/ProjectBriefBuilder.h"

#include "base/Graphemes.h"
#include "base/LocalDateText.h"
#include "library/AudioRecordingSession.h"
#include "library/ClientFolder.h"

#include <algorithm>
#include <cmath>

namespace nembit {

namespace {

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// Takes an optional list of any element type; absent and empty count the same, so no heading is
// printed above nothing.
bool hasEntries(const auto& list) { return list && !list->empty(); }

// Drops fractions and does not split off hours: 3725.9 seconds give "62m 5s". NaN, infinity and
// values too large to convert give "0m 0s", because such a conversion would be undefined.
std::string lengthLine(double duration) {
    const long long seconds =
        std::isfinite(duration) && std::fabs(duration) < 9.0e15 ? static_cast<long long>(duration) : 0;
    return "- Length: " + std::to_string(seconds / 60) + "m " + std::to_string(seconds % 60) + "s\n";
}

// Lists each speaker once, in the order in which the names first appear among the stored segments;
// the linear search keeps that order, which a set would lose. Without segments it returns an empty
// string, so the line disappears from the brief.
std::string participants(const AudioRecordingSession& r) {
    if (!r.speakerSegments) return {};
    std::vector<std::string> names;
    for (const SpeakerSegment& s : *r.speakerSegments)
        if (std::find(names.begin(), names.end(), s.speakerName) == names.end()) names.push_back(s.speakerName);
    if (names.empty()) return {};
    std::string line = "- Participants: ";
    for (std::size_t i = 0; i < names.size(); ++i) line += (i > 0 ? ", " : "") + names[i];
    return line + "\n";
}

void bullets(std::string& out, const std::vector<std::string>& items) {
    for (const auto& item : items) out += "- " + item + "\n";
}

} // namespace

// The summary and to-do headings are always written, with a sentence in place of missing content,
// while decisions and key points vanish when empty. The numbered steps in recordingPrompt rely on
// the to-dos and decisions found here.
std::string ProjectBriefBuilder::recordingBrief(const AudioRecordingSession& r) {
    std::string out = "# Project brief: " + r.title + "\n\n";
    out += "- Date: " + localLongDateTimeText(r.createdAt) + "\n";
    out += lengthLine(r.duration);
    if (r.calendarEventTitle) out += "- Calendar event: " + *r.calendarEventTitle + "\n";
    out += participants(r);
    out += "\n## Summary\n\n";
    out += (present(r.summary) ? *r.summary : std::string("This recording has no summary.")) + "\n";
    if (hasEntries(r.keyDecisions)) {
        out += "\n## Decisions\n\n";
        bullets(out, *r.keyDecisions);
    }
    if (hasEntries(r.keyPoints)) {
        out += "\n## Key points\n\n";
        bullets(out, *r.keyPoints);
    }
    out += "\n## To-dos\n\n";
    if (hasEntries(r.actionItems)) {
        for (const ActionItem& item : *r.actionItems) {
            // A full entry reads "- Send offer, owner: Ana, due Friday [done]"; without an
            // assignee the owner is "unassigned".
            out += "- " + item.task + ", owner: " + item.assignee.value_or("unassigned");
            if (item.dueDate) out += ", due " + *item.dueDate;
            if (item.isCompleted) out += " [done]";
            out += "\n";
        }
    } else {
        out += "This recording has no to-dos.\n";
    }
    return out;
}

std::string ProjectBriefBuilder::recordingPrompt(const AudioRecordingSession& r, bool includeTranscript) {
    std::string out =
        "I want to start a project from the meeting below. Work through these steps:\n"
        "\n"
        "1. Propose a short project name and a one-paragraph goal.\n"
        "2. Turn the to-dos into a plan with owners, dependencies and a suggested order.\n"
        "3. Name the decisions already made, so we do not reopen them.\n"
        "4. List open questions and risks that the meeting did not settle.\n"
        "5. Suggest the first three things to do this week.\n"
        "\n"
        "Ask me about anything that is ambiguous rather than inventing it.\n"
        "\n"
        "---\n";
    out += recordingBrief(r);
    // A transcript that was asked for but does not exist is left out without a notice.
    if (includeTranscript && present(r.transcriptText)) out += "\n## Full transcript\n\n" + *r.transcriptText + "\n";
    return out;
}

// Keeps the recordings in the order given and numbers them from 1, so the caller decides the
// sorting. Entries are shorter than in recordingBrief: missing parts get no replacement sentence,
// and to-dos show neither due date nor completion. An empty list still gives the heading and a
// count of 0.
std::string ProjectBriefBuilder::clientBrief(const ClientFolder& folder,
                                             const std::vector<AudioRecordingSession>& recordings,
                                             bool includeTranscript) {
    std::string out = "# Project brief: " + folder.name + "\n\n";
    if (present(folder.notes)) out += "## About the client\n\n" + *folder.notes + "\n\n";
    out += "- Recordings included: " + std::to_string(recordings.size()) + "\n\n";
    for (std::size_t i = 0; i < recordings.size(); ++i) {
        const AudioRecordingSession& r = recordings[i];
        out += "---\n\n### " + std::to_string(i + 1) + ". " + r.title + "\n";
        out += "- Date: " + localLongDateTimeText(r.createdAt) + "\n";
        if (present(r.summary)) out += "\n" + *r.summary + "\n";
        if (hasEntries(r.keyDecisions)) {
            out += "\n**Decisions:**\n";
            bullets(out, *r.keyDecisions);
        }
        if (hasEntries(r.actionItems)) {
            out += "\n**To-dos:**\n";
            for (const ActionItem& item : *r.actionItems) {
                out += "- " + item.task;
                if (item.assignee) out += " (" + *item.assignee + ")";
                out += "\n";
            }
        }
        if (includeTranscript && present(r.transcriptText)) out += "\n**Transcript:**\n" + *r.transcriptText + "\n";
        // The empty line also keeps the next "---" a rule; directly under a line of text, Markdown
        // would read it as heading underline.
        out += "\n";
    }
    return out;
}

std::string ProjectBriefBuilder::clientPrompt(const ClientFolder& folder,
                                              const std::vector<AudioRecordingSession>& recordings,
                                              bool includeTranscript) {
    return "I want to set up and manage a project for client \"" + folder.name +
           "\" using the meeting notes below. Work through these steps:\n"
           "\n"
           "1. Summarise the overall client goals, scope, and current status.\n"
           "2. Consolidate all decisions made across these meetings.\n"
           "3. Build a prioritised action plan with owners and next steps.\n"
           "4. Highlight any open questions, blockers, or risks to confirm with the client.\n"
           "\n"
           "---\n"
           "\n" +
           clientBrief(folder, recordings, includeTranscript);
}

// Measures in user-perceived characters, and a text of exactly the limit passes unchanged. The
// notice is added after the cut, so a shortened result is longer than the limit by the length of
// the notice. It tells the reader that the full brief is on the clipboard, but nothing here puts
// it there; the caller has to.
std::string ProjectBriefBuilder::linkText(std::string_view text) {
    if (text::graphemeCount(text) <= linkCharacterLimit) return std::string(text);
    return text::graphemePrefix(text, linkCharacterLimit) +
           "\n\n[Brief truncated for the link. The full version is on your clipboard: paste it here.]";
}

} // namespace nembit
