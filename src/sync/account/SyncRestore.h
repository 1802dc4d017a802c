#pragma once

#include "base/Date.h"
#include "library/sync/SyncRemovedStore.h"

#include <filesystem>
#include <functional>

namespace nembit {

class ClientFolderStore;
class LibraryChatStore;
class RecordingStore;

// Puts an item that sync set aside back into its library store, whose save
// hands it to sync again. An item the library still holds is never
// overwritten: a recording gains only its kept audio and attachment names,
// a chat only the kept messages it lacks. Main thread.
class SyncRestore {
public:
    struct Parts {
        // The removed-by-sync store, opened afresh at each use.
        std::function<SyncRemovedStore()> removed;
        RecordingStore* recordings = nullptr;
        ClientFolderStore* folders = nullptr;
        LibraryChatStore* chats = nullptr;
        std::filesystem::path recordingsFolder;
    };

    // False when the store gave nothing back: the entry is gone or its item does not decode.
    static bool restore(const Parts& parts, const SyncRemovedStore::Entry& entry, Date now);
};

} // namespace nembit
