#pragma once

#include "base/Date.h"
#include "base/Uuid.h"
#include "library/sync/SyncKind.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class AppPaths;

// Items that sync deleted here, kept for the user with their audio set aside.
class SyncRemovedStore {
public:
    struct Entry {
        SyncKind kind = SyncKind::recording;
        Uuid id;
        std::string title;
        Date removedAt;
        // The item's JSON as its own store file writes it.
        std::string payload;
        // The set-aside audio's file name inside the audio folder.
        std::optional<std::string> audioFile;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    SyncRemovedStore(std::filesystem::path notesFile, std::filesystem::path audioDirectory);
    // Application Support/Sync/removed-by-sync.json and Documents/Removed by sync.
    static SyncRemovedStore atDefaultPlaces(const AppPaths& paths);

    // Newest first; an absent or unreadable file gives none.
    std::vector<Entry> entries() const;
    // Replaces any entry with the same id; false when the entry could not be
    // kept. A file that exists but cannot be read is never written over.
    bool add(const Entry& entry) const;
    // False when the file could not be written.
    bool save(const std::vector<Entry>& entries) const;
    // Moves the file into the audio folder; its kept name, or nothing when
    // there was no file or it could not be moved.
    std::optional<std::string> setAsideAudio(const std::filesystem::path& file) const;

    const std::filesystem::path& notesFile() const { return notesFile_; }
    const std::filesystem::path& audioDirectory() const { return audioDirectory_; }

private:
    // In file order; nothing when the file exists but cannot be read.
    std::optional<std::vector<Entry>> readEntries() const;

    std::filesystem::path notesFile_;
    std::filesystem::path audioDirectory_;
};

} // namespace nembit
