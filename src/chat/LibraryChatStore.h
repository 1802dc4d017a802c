#pragma once

#include "base/Date.h"
#include "base/SaveRetry.h"
#include "base/Signal.h"
#include "base/Uuid.h"
#include "chat/LibraryConversation.h"
#include "library/ClientFolderDeletion.h"
#include "library/sync/JSONValue.h"
#include "library/sync/SyncLocalChange.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

class Clock;
class SyncRemovedStore;

// Every chat of the Ask screen, newest first, kept in one JSON file. Local
// changes go to the sync layer; what sync brings in is saved quietly. Main
// thread only.
class LibraryChatStore {
public:
    // Keeps a copy of a chat another device deleted, so the user can restore it;
    // false when none could be kept, and the item then stays.
    using RemovedChatKeeper = std::function<bool(const LibraryConversation&, Date)>;

    static constexpr const char* kFileName = "ask_conversations_v1.json";

    // How the file was found at start-up, when it was not simply read.
    struct LoadRecovery {
        // Where an undecodable file was moved; nothing when it was not moved.
        std::optional<std::filesystem::path> setAside;
        std::size_t chatsKept = 0;
        std::size_t unreadableChats = 0;
        // The file could not be read or moved aside: it is not written this launch.
        bool writesBlocked = false;
        std::string report() const;
    };

    LibraryChatStore(std::filesystem::path fileURL, Clock& clock, RemovedChatKeeper keeper = {});
    LibraryChatStore(const LibraryChatStore&) = delete;
    LibraryChatStore& operator=(const LibraryChatStore&) = delete;

    // Documents/ask_conversations_v1.json; chats other devices delete are kept
    // in the removed-by-sync store.
    static LibraryChatStore& shared();
    // Keeps a chat in `removed` as a conversation entry with its file JSON; a
    // chat that cannot be encoded is not kept.
    static RemovedChatKeeper keepingIn(SyncRemovedStore removed);

    // Newest `updatedAt` first.
    const std::vector<LibraryConversation>& conversations() const { return conversations_; }
    const std::filesystem::path& fileURL() const { return fileURL_; }
    const std::optional<LoadRecovery>& loadRecovery() const { return loadRecovery_; }
    // The sentence of the last save that could not write the file; cleared by a good save.
    const std::optional<std::string>& lastSaveError() const { return lastSaveError_; }
    // Writes the file again by itself while its last save failed; for the list of what is not saved.
    SaveRetry& saveRetry() { return saveRetry_; }

    void setSyncSink(SyncSink sink) { syncSink_ = std::move(sink); }
    void setRemovedChatKeeper(RemovedChatKeeper keeper) { keeper_ = std::move(keeper); }

    // The first chat with that id.
    std::optional<LibraryConversation> conversation(const Uuid& id) const;
    // Creates or updates the chat; does nothing without a message from the user.
    void upsert(const Uuid& id, const std::optional<Uuid>& folderId, const std::vector<ChatMessage>& messages);
    // Removes every chat with that id; the deletion goes to sync.
    void deleteConversation(const Uuid& id);
    // Removes the chats filed under the folder (not those over every recording).
    void deleteChatsInFolder(const Uuid& folderId);
    std::size_t chatsInFolder(const Uuid& folderId) const;

    // A whole chat pulled by sync, stored as received and not reported back.
    void applyFromSync(const LibraryConversation& conversation);
    // A chat another device deleted: kept aside, removed, not reported back.
    void removeFromSync(const Uuid& id);
    // Puts back a set-aside chat, reported as new; a chat held with its id
    // stays and gains only the kept messages it lacks.
    void restore(const LibraryConversation& conversation);

    // The chat as the sync layer sends it: its JSON object in the sync date
    // form; nothing when no chat has the id or it cannot be encoded.
    std::optional<JSONValue::Object> syncObject(const Uuid& id) const;
    // A chat from a pulled document, its "id" taken from the item; nothing
    // when it does not decode.
    static std::optional<LibraryConversation> fromSyncObject(JSONValue::Object object, const Uuid& id);

    // What deleting a client folder needs of this store: its chats counted and deleted with it.
    static ClientFolderDeletion::LibraryChats folderDeletionHooks(LibraryChatStore& store);

    // After every change of `conversations`.
    Signal<> conversationsChanged;
    // When a save could not write the file, with the reason.
    Signal<const std::string&> saveFailed;

private:
    void load();
    void sortNewestFirst();
    void save();
    void saveQuietly();
    // The file alone, as the chats now stand.
    void writeFile();

    std::vector<LibraryConversation> conversations_;
    std::filesystem::path fileURL_;
    Clock& clock_;
    RemovedChatKeeper keeper_;
    SyncSink syncSink_;
    std::map<Uuid, LibraryConversation> syncSnapshot_;
    bool syncQuiet_ = false;
    std::optional<LoadRecovery> loadRecovery_;
    std::optional<std::string> lastSaveError_;
    SaveRetry saveRetry_;
};

} // namespace nembit
