#pragma once

#include "platform/crypto/SecretBytes.h"
#include "sync/account/SyncAccount.h"
#include "library/sync/SyncJournal.h"
#include "sync/crypto/SyncClient.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nembit {

class AccountManager;
class AppPaths;
class Clock;
class SyncLibrary;
class SyncLibraryAdapter;
class UserDefaults;

// The sync client for the signed-in account, from the production parts: the
// account's session token, the shared HTTP client, the service's fixed address
// and a private download folder under the app's data. Nothing while nobody is
// signed in. Main thread, where the account lives. The sync engine and the
// pairing steps make their client through it.
std::optional<SyncClient> currentSyncClient();
// The same from given parts.
std::optional<SyncClient> currentSyncClient(const AccountManager& account, const AppPaths& paths);

// Where archived audio lands while it is downloaded.
std::filesystem::path syncDownloadFolder(const AppPaths& paths);

// What a sync engine is built from, beside the key and state file the
// account gives; each part answers nothing while it is not at hand.
struct SyncEngineParts {
    std::function<std::optional<SyncClient>()> client;
    std::function<std::shared_ptr<SyncLibrary>()> library;
    Clock* clock = nullptr;
    std::string appVersion;
};
// Builds the engine when every part is at hand; nothing otherwise.
SyncAccount::EngineFactory syncEngineFactory(SyncEngineParts parts);
// The journal that takes local changes while no engine listens: the
// signed-in account's, else the stored owner's, else "unowned".
SyncJournal currentOwnerJournal(const AppPaths& paths, const UserDefaults& defaults, const AccountManager& account);
// The one adapter between the app's stores and sync, made on first use.
std::shared_ptr<SyncLibraryAdapter> productionSyncLibrary();
// Installs the library adapter and how the shared sync account is made.
void installProductionSync();
// Installs the shared sync account over the production parts and this engine factory.
void installSyncAccount(SyncAccount::EngineFactory makeEngine);

} // namespace nembit
