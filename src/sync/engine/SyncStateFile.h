#pragma once

#include "base/Date.h"
#include "sync/engine/SyncState.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace nembit {

class SyncWrites;

// The engine's state file: one JSON object, written atomically (0600). Each
// item state's encoded bytes are kept until the item changes, so a save costs
// the changed items. Given the library's writes, the file is written there,
// the newest state in place of one still waiting, and read once what waits is
// written. Main thread.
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

    explicit SyncStateFile(std::optional<std::filesystem::path> file, std::shared_ptr<SyncWrites> writes = nullptr);

    const std::optional<std::filesystem::path>& file() const { return file_; }
    bool writesBlocked() const { return writesBlocked_; }

    // Entry by entry: an item state that does not decode costs only itself.
    // A file with such an entry, or one that does not decode at all, is first
    // kept beside as "<stem>.unreadable-<stamp>.json" and reported.
    Load load(Date now);
    // Throws nembit::Error when the state cannot be encoded or written here; a
    // write on the library's writer that fails is logged there, and the next
    // save writes again.
    void save(const SyncState& state);

    static std::string encodeItem(const SyncItemState& item);

private:
    Load read(Date now);

    std::optional<std::filesystem::path> file_;
    std::shared_ptr<SyncWrites> writes_;
    bool writesBlocked_ = false;
    struct Encoded {
        SyncItemState state;
        // The item's key as JSON, a colon and its state's bytes; shared with a write still to come.
        std::shared_ptr<const std::string> text;
    };
    // Item key -> the state as last encoded.
    std::map<std::string, Encoded> encoded_;
    // What the file holds after the last save that wrote it.
    bool written_ = false;
    std::string writtenHead_;
    // Set by the writer when a write handed to it failed.
    std::shared_ptr<std::atomic<bool>> writeFailed_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace nembit
