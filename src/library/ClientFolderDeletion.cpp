/*
 * Words the confirmation for deleting a client folder, counts what is filed under it and carries
 * the deletion out. Chats are reached only through hooks held in one process-wide slot, and a
 * missing counting hook reads as no chats. The deletion takes the folder id and not the counts, so
 * it acts on what is filed there when it runs.
 */
#include "library/ClientFolderDeletion.h"

#include "app/PlatformWording.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"

#include <algorithm>

namespace nembit {

std::string ClientFolderDeletion::message(std::string_view folderName, std::size_t recordingCount,
                                          std::size_t chatCount, bool syncOn) {
    const std::string device(PlatformWording::deviceName);
    std::string text = "\u201C" + std::string(folderName) + "\u201D and its notes and vocabulary are removed from ";
    text += syncOn ? "this " + device + " and your other devices that sync" : "this " + device;
    text += ". ";
    // With 1 recording and 2 chats the text ends "Its 1 recording stays in your notes, unfiled.
    // Its 2 Ask nembit chats are deleted with it." With no chats the last sentence is left out.
    if (recordingCount == 0) {
        text += "It holds no recordings.";
    } else {
        text += "Its " + std::to_string(recordingCount) +
                (recordingCount == 1 ? " recording stays" : " recordings stay") + " in your notes, unfiled.";
    }
    if (chatCount > 0)
        text += " Its " + std::to_string(chatCount) + " Ask nembit " + (chatCount == 1 ? "chat is" : "chats are") +
                " deleted with it.";
    return text;
}

namespace {
ClientFolderDeletion::LibraryChats& installedChats() {
    // Built on first use, so it exists whichever caller comes first.
    static ClientFolderDeletion::LibraryChats chats;
    return chats;
}
} // namespace

void ClientFolderDeletion::installLibraryChats(LibraryChats chats) { installedChats() = std::move(chats); }

const ClientFolderDeletion::LibraryChats& ClientFolderDeletion::libraryChats() { return installedChats(); }

std::size_t ClientFolderDeletion::chatCount(const Uuid& folderId) {
    const auto& chats = installedChats();
    return chats.chatsInFolder ? chats.chatsInFolder(folderId) : 0;
}

std::size_t ClientFolderDeletion::recordingCount(const RecordingStore& recordings, const Uuid& folderId) {
    const auto& all = recordings.recordings();
    return static_cast<std::size_t>(std::count_if(
        all.begin(), all.end(), [&](const AudioRecordingSession& r) { return r.clientFolderId == folderId; }));
}

void ClientFolderDeletion::perform(const Uuid& folderId, RecordingStore& recordings, const LibraryChats& chats,
                                   ClientFolderStore& folders, const std::function<void()>& clearWindowReferences) {
    // Unfiled first, so that no recording is left pointing at a folder that is already gone.
    recordings.clearClientFolder(folderId);
    // Only the deleting hook decides the fallback: a `chats` that can count but not delete still
    // uses the installed one.
    const auto& deleteChats = chats.deleteChatsInFolder ? chats.deleteChatsInFolder : installedChats().deleteChatsInFolder;
    if (deleteChats) deleteChats(folderId);
    folders.deleteFolder(folderId);
    if (clearWindowReferences) clearWindowReferences();
}

} // namespace nembit
