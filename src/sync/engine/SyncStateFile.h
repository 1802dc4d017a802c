#pragma once

#include "base/Date.h"
#include "sync/engine/SyncState.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace nembit {

// The engine's state file: one JSON object, written atomically (0600). Each
// item state's encoded bytes are kept until the item changes, so a save costs
// the changed items plus a copy of the rest. Main thread.
class SyncStateFile {
public:
    struct Load {
        SyncState state;
        // Where a damaged file was kept; the state holds what still decoded.
        std::optional<std::filesystem::path> setAside;
        std::size_t unreadableItems = 0;
        // A file that exists but could not be read (or kept): never written over.
        bool writesBlocked = false;
    };

    explicit SyncStateFile(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

    const std::optional<std::filesystem::path>& file() const { return file_; }
    bool writesBlocked() const { return writesBlocked_; }

    // Entry by entry: an item state that does not decode costs only itself.
    // A file with such an entry, or one that does not decode at all, is first
    // kept beside as "<stem>.unreadable-<stamp>.json" and reported.
    Load load(Date now);
    // Throws nembit::Error when the state cannot be encoded or written.
    void save(const SyncState& state);

    static std::string encodeItem(const SyncItemState& item);

private:
    std::optional<std::filesystem::path> file_;
    bool writesBlocked_ = false;
    struct Encoded {
        std::string quotedKey;
        SyncItemState state;
        std::string bytes;
    };
    // Item key -> the state as last encoded, its key as JSON and its bytes.
    std::map<std::string, Encoded> encoded_;
    // What the file holds after the last save that wrote it.
    bool written_ = false;
    std::string writtenHead_;
};

} // namespace nembit
