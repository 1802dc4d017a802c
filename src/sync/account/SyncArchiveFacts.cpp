#include "sync/account/SyncArchiveFacts.h"

#include "account/AccountManager.h"
#include "app/KeychainStore.h"
#include "base/Base64.h"
#include "sync/account/BackupExpiryStore.h"

#include <algorithm>

namespace nembit {

SyncArchiveFacts::SyncArchiveFacts(const AccountManager& account, KeychainStore& keychain, UserDefaults& defaults)
    : account_(account), keychain_(keychain), defaults_(defaults) {}

std::optional<SecretBytes> SyncArchiveFacts::storedLibraryKey() const {
    if (!account_.isSignedIn() || !account_.account()) return std::nullopt;
    std::optional<std::string> stored = keychain_.read(std::string(libraryKeyItemPrefix) + account_.account()->id);
    if (!stored) return std::nullopt;
    std::optional<std::string> bytes = base64::decode(*stored);
    std::fill(stored->begin(), stored->end(), '\0');
    if (!bytes) return std::nullopt;
    std::optional<SecretBytes> key;
    if (bytes->size() == 32) key.emplace(*bytes);
    std::fill(bytes->begin(), bytes->end(), '\0');
    return key;
}

void SyncArchiveFacts::clearExpired(const Uuid& recordingId) { BackupExpiryStore::forget(defaults_, recordingId); }

} // namespace nembit
