/*
 * Flattens the action items of many recordings into one list and writes such a list as a Markdown
 * brief. entries() narrows by folder, status and search text, keeping recording and item order;
 * exportText() writes whatever entries it is given without filtering again.
 */
#include "library/TodoList.h"

#include "base/Text.h"
#include "library/LocaleSearch.h"

namespace nembit {

std::optional<TodoList::Status> TodoList::statusFromRaw(int raw) {
    // The bounds mirror the enum's values, so 3 gives nullopt; another status would need a wider
    // range.
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<Status>(raw);
}

std::vector<TodoList::Entry> TodoList::entries(const std::vector<AudioRecordingSession>& recordings,
                                               const std::optional<Uuid>& folderId, Status status,
                                               std::string_view search) {
    // The whole text is searched, untrimmed, unless it is blank.
    const bool searching = !text::trimmed(search).empty();
    const std::string needle = searching ? LocaleSearch::lowercased(search) : std::string();
    std::vector<Entry> out;
    for (const auto& recording : recordings) {
        if (folderId && recording.clientFolderId != folderId) continue;
        if (!recording.actionItems) continue;
        std::optional<std::string> title;
        for (const auto& item : *recording.actionItems) {
            if (status == Status::open && item.isCompleted) continue;
            if (status == Status::completed && !item.isCompleted) continue;
            if (searching) {
                // Lowercased once per recording, and only when an item passes the status check.
                if (!title) title = LocaleSearch::lowercased(recording.title);
                auto holds = [&](const std::string& text) {
                    return LocaleSearch::contains(LocaleSearch::lowercased(text), needle);
                };
                // A matching title keeps all the recording's items that passed the status check.
                const bool found = holds(item.task) || LocaleSearch::contains(*title, needle) ||
                                   (item.assignee && holds(*item.assignee));
                if (!found) continue;
            }
            // Copies the whole recording for each item, so three matches hold three copies.
            out.push_back(Entry{recording, item});
        }
    }
    return out;
}

std::string TodoList::exportText(const std::optional<std::string>& folderName, const std::vector<Entry>& entries) {
    std::string text = "# " + (folderName ? *folderName : std::string("All clients")) + ": to-dos for Claude Code";
    text += "\n\nGo through these to-dos and help plan or build them:\n";
    for (const auto& e : entries) {
        // The leading newline leaves a blank line before the list and none after it.
        text += "\n- ";
        text += e.item.isCompleted ? "[x]" : "[ ]";
        text += " " + e.item.task;
        if (e.item.assignee) text += " (@" + *e.item.assignee + ")";
        text += " (from " + e.recording.title + ")";
    }
    return text;
}

} // namespace nembit
