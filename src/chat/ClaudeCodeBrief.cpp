/*
 * Turns one recording into Markdown: a title heading, a few bullets of facts, then the summary,
 * the template sections and the to-dos, each written only when the recording has some.
 */
#include "chat/ClaudeCodeBrief.h"

#include "base/LocalDateText.h"
#include "library/AudioRecordingSession.h"

namespace nembit {

std::string ClaudeCodeBrief::markdown(const AudioRecordingSession& r, const std::optional<std::string>& clientName) {
    std::string out = "# " + r.title + "\n- Template: " + r.category + "\n- Date: " + localDateTimeText(r.createdAt) + "\n";
    if (clientName) out += "- Client: " + *clientName + "\n";
    out += "\n";
    if (r.summary && !r.summary->empty()) out += "## Summary\n" + *r.summary + "\n\n";
    if (r.templateSections) {
        for (const TemplateSection& section : *r.templateSections) {
            out += "## " + section.title + "\n";
            for (const auto& point : section.points) out += "- " + point + "\n";
            out += "\n";
        }
    }
    if (r.actionItems && !r.actionItems->empty()) {
        out += "## To-dos\n";
        for (const ActionItem& item : *r.actionItems) {
            // A finished item with an assignee becomes "- [x] Send quote (Sam)", an open one
            // without becomes "- [ ] Send quote". The std::string is needed because two C strings
            // cannot be joined with +.
            out += std::string("- [") + (item.isCompleted ? "x" : " ") + "] " + item.task;
            if (item.assignee) out += " (" + *item.assignee + ")";
            out += "\n";
        }
        out += "\n";
    }
    return out;
}

} // namespace nembit
