/*
 * Gets the shared library chat store and registers its hooks with the code that deletes client
 * folders.
 */
#include "wiring/ProductionChat.h"

#include "chat/LibraryChatStore.h"
#include "library/ClientFolderDeletion.h"

namespace nembit {

void installProductionChat() {
    LibraryChatStore& chats = LibraryChatStore::shared();
    ClientFolderDeletion::installLibraryChats(LibraryChatStore::folderDeletionHooks(chats));
}

} // namespace nembit
