#include "library/ClientFolderDeletion.h"

#include "app/PlatformWording.h"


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

} // namespace nembit
