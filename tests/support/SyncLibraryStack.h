#pragma once

#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "chat/LibraryChatStore.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "notes/CustomSummaryTemplateStore.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "pocket/link/PocketCardMemory.h"
#include "sync/engine/SyncLibraryAdapter.h"

#include <filesystem>
#include <memory>

namespace nembit::test {

// One computer's library as the app builds it, in its own folder: the real
// recording, folder and chat stores, settings and defaults over an in-memory
// keyring, the templates, the card memory and the sync adapter over them.
// `main` runs the adapter's settings checks. Given `loadOn`, the recordings
// are read there and taken in on `main`, as at the app's launch; otherwise
// they are in when the stack is made. Given `writer` too, the index, the
// journal and the engine's state are written there, as in the app.
struct SyncLibraryStack {
    SyncLibraryStack(const std::filesystem::path& root, Clock& clock, Executor& main, Executor* loadOn = nullptr,
                     Executor* writer = nullptr)
        : paths(AppPaths::underRoot(root)), defaults(paths.userDefaultsFile()),
          keychain(std::make_shared<MemorySecretBackend>(), nullptr),
          settings(defaults, keychain, [] { return std::vector<std::string>{}; }, clock),
          recordings(loadOn ? RecordingStore(paths, clock, defaults, *loadOn, main, nullptr, writer)
                            : RecordingStore(paths, clock, defaults)),
          folders(paths.documents() / ClientFolderStore::kFileName, clock, ClientFolderStore::keepingIn(removed())),
          chats(paths.documents() / LibraryChatStore::kFileName, clock, LibraryChatStore::keepingIn(removed())),
          templates(defaults, clock), cards(defaults, keychain, clock),
          adapter(SyncLibraryAdapter::make({recordings, folders, chats, settings, templates, cards, defaults, main, clock,
                                            [this] { return journal(); }, removed(), paths.recordings(), writer})) {}

    SyncRemovedStore removed() const { return SyncRemovedStore::atDefaultPlaces(paths); }
    SyncJournal journal() const { return SyncJournal::forOwner(paths.applicationSupport() / "Sync", "owner"); }

    AppPaths paths;
    UserDefaults defaults;
    KeychainStore keychain;
    AppSettings settings;
    RecordingStore recordings;
    ClientFolderStore folders;
    LibraryChatStore chats;
    CustomSummaryTemplateStore templates;
    PocketCardMemory cards;
    std::shared_ptr<SyncLibraryAdapter> adapter;
};

} // namespace nembit::test
