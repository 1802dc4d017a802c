#pragma once

#include "base/Uuid.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace nembit {

class ClientFolderStore;
class RecordingStore;

// The wording of the confirmation shown before a client folder is deleted.
class ClientFolderDeletion {
public:
    static constexpr std::string_view title = "Delete this client?";
    static constexpr std::string_view cancelButton = "Cancel";
    static constexpr std::string_view deleteButton = "Delete client";

    // What the deletion takes with it, built from the counts of the moment
    // the confirmation is shown.
    static std::string message(std::string_view folderName, std::size_t recordingCount, std::size_t chatCount,
                               bool syncOn);

    // What the deletion needs of the library chats.
    struct LibraryChats {
        std::function<std::size_t(const Uuid& folderId)> chatsInFolder;
        std::function<void(const Uuid& folderId)> deleteChatsInFolder;
    };

    // The app's library chats, installed at start-up; empty hooks until then.
    static void installLibraryChats(LibraryChats chats);
    static const LibraryChats& libraryChats();
    // How many chats are filed under the folder, by the installed hooks.
    static std::size_t chatCount(const Uuid& folderId);

    // How many recordings are filed under the folder.
    static std::size_t recordingCount(const RecordingStore& recordings, const Uuid& folderId);

    // The confirmed deletion, in order: unfile the recordings, delete the
    // folder's chats (by the installed hooks when `chats` has none), delete
    // the folder, then let the window drop its references to it. No step can refuse; each store's save failures follow
    // that store's own rule.
    static void perform(const Uuid& folderId, RecordingStore& recordings, const LibraryChats& chats,
                        ClientFolderStore& folders, const std::function<void()>& clearWindowReferences);
};

} // namespace nembit
