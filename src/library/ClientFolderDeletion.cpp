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

std::size_t ClientFolderDeletion::recordingCount(const RecordingStore& recordings, const Uuid& folderId) {
    const auto& all = recordings.recordings();
    return static_cast<std::size_t>(std::count_if(
        all.begin(), all.end(), [&](const AudioRecordingSession& r) { return r.clientFolderId == folderId; }));
}

void ClientFolderDeletion::perform(const Uuid& folderId, RecordingStore& recordings, const LibraryChats& chats,
                                   ClientFolderStore& folders, const std::function<void()>& clearWindowReferences) {
    recordings.clearClientFolder(folderId);
    if (chats.deleteChatsInFolder) chats.deleteChatsInFolder(folderId);
    folders.deleteFolder(folderId);
    if (clearWindowReferences) clearWindowReferences();
}

} // namespace nembit
