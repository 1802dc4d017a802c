#pragma once

#include "sync/crypto/SyncClient.h"

#include <filesystem>
#include <optional>

namespace nembit {

class AccountManager;
class AppPaths;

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

} // namespace nembit
