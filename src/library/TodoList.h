#pragma once

#include "base/Uuid.h"
#include "library/AudioRecordingSession.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// The library's to-dos gathered across recordings, filtered for the to-dos
// screen, and turned into a brief for a coding agent. Keeps no state.
class TodoList {
public:
    enum class Status { open = 0, completed = 1, all = 2 };
    static constexpr Status allStatuses[] = {Status::open, Status::completed, Status::all};
    static std::optional<Status> statusFromRaw(int raw);

    // One to-do with the whole recording it came from.
    struct Entry {
        AudioRecordingSession recording;
        ActionItem item;
        const Uuid& id() const { return item.id; }
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    static constexpr std::string_view searchPrompt = "Search to-dos, people, meetings";

    static std::vector<Entry> entries(const std::vector<AudioRecordingSession>& recordings,
                                      const std::optional<Uuid>& folderId, Status status, std::string_view search);

    // Markdown: a heading and a task list, lines joined by "\n".
    static std::string exportText(const std::optional<std::string>& folderName, const std::vector<Entry>& entries);
};

} // namespace nembit
