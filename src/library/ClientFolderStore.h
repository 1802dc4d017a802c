#pragma once

#include "base/Date.h"
#include "base/SaveRetry.h"
#include "base/Signal.h"
#include "base/Uuid.h"
#include "library/ClientFolder.h"
#include "library/sync/SyncLocalChange.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

class Clock;
class LocaleCollator;
class SyncRemovedStore;

// Every client folder, sorted by name, kept in one JSON file. Local changes go
// to the sync layer word by word and key by key; what sync brings in is saved
// quietly. Main thread only.
class ClientFolderStore {
public:
    // Keeps a copy of a folder another device deleted, so the user can restore it;
    // false when none could be kept, and the item then stays.
    using RemovedFolderKeeper = std::function<bool(const ClientFolder&, Date)>;

    static constexpr const char* kFileName = "client_folders_v1.json";

    // How the folder file was found at start-up, when it was not simply read.
    struct LoadRecovery {
        // Where an undecodable file was moved; nothing when it was not moved.
        std::optional<std::filesystem::path> setAside;
        std::size_t foldersKept = 0;
        std::size_t unreadableFolders = 0;
        // The file could not be read or moved aside: it is not written this launch.
        bool writesBlocked = false;
        std::string report() const;
    };

    ClientFolderStore(std::filesystem::path fileURL, Clock& clock, RemovedFolderKeeper keeper = {},
                      const LocaleCollator* collator = nullptr);
    ~ClientFolderStore();
    ClientFolderStore(const ClientFolderStore&) = delete;
    ClientFolderStore& operator=(const ClientFolderStore&) = delete;

    // Documents/client_folders_v1.json of the user's folders; folders other
    // devices delete are kept in the removed-by-sync store.
    static ClientFolderStore& shared();
    // Keeps a folder in `removed` as a folder entry with its JSON; a folder
    // that cannot be encoded is not kept.
    static RemovedFolderKeeper keepingIn(SyncRemovedStore removed);

    const std::vector<ClientFolder>& folders() const { return folders_; }
    const std::filesystem::path& fileURL() const { return fileURL_; }
    const std::optional<LoadRecovery>& loadRecovery() const { return loadRecovery_; }
    // The sentence of the last save that could not write the file; cleared by a good save.
    const std::optional<std::string>& lastSaveError() const { return lastSaveError_; }
    // Writes the file again by itself while its last save failed; for the list of what is not saved.
    SaveRetry& saveRetry() { return saveRetry_; }

    void setSyncSink(SyncSink sink) { syncSink_ = std::move(sink); }
    void setRemovedFolderKeeper(RemovedFolderKeeper keeper) { keeper_ = std::move(keeper); }

    std::optional<ClientFolder> folder(const std::optional<Uuid>& id) const;
    // Nothing when the name is blank. The value returned has no `updatedAt`.
    std::optional<ClientFolder> create(const std::string& name, const std::string& colourHex,
                                       const std::optional<std::string>& notes,
                                       const std::optional<std::vector<std::string>>& words);
    // An absent word list keeps the words; an empty one removes them.
    void update(const Uuid& id, const std::string& name, const std::string& colourHex,
                const std::optional<std::string>& notes, const std::optional<std::vector<std::string>>& words);
    void deleteFolder(const Uuid& id);
    // A folder restored from the removed-by-sync store; ignored when its id is held.
    void add(const ClientFolder& folder);
    // A whole folder pulled by sync; saved without reporting it back.
    void applyRemote(const ClientFolder& folder);
    // A folder another device deleted; a copy is kept aside first.
    void applyRemoteRemoval(const Uuid& id);
    // Stamps and reports what changed, moves the snapshot on, writes the file.
    void save();

    // After every change of `folders`.
    Signal<> foldersChanged;
    // When a save could not write the file, with the reason.
    Signal<const std::string&> saveFailed;

private:
    void load();
    void sortByName();
    void saveQuietly();
    // The file alone, as the folders now stand.
    void writeFile();
    void changed();

    std::vector<ClientFolder> folders_;
    std::filesystem::path fileURL_;
    SyncSink syncSink_;
    std::map<Uuid, ClientFolder> syncSnapshot_;
    bool syncQuiet_ = false;
    Clock& clock_;
    RemovedFolderKeeper keeper_;
    const LocaleCollator& collator_;
    std::optional<LoadRecovery> loadRecovery_;
    std::optional<std::string> lastSaveError_;
    SaveRetry saveRetry_;
};

} // namespace nembit
