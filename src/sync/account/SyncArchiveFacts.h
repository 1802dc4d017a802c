#pragma once

#include "outputs/ArchiveSyncFacts.h"

#include <functional>

namespace nembit {

class AccountManager;
class KeychainStore;
class UserDefaults;

// What sync tells the archive: the signed-in user's library key from the
// keyring ("nembit.sync.key." and the user's id, base64 of exactly 32 bytes),
// the expiry list in the user defaults, and while the sync engine is not part
// of this build, no library question and nothing kept out. Main thread.
class SyncArchiveFacts final : public ArchiveSyncFacts {
public:
    static constexpr std::string_view libraryKeyItemPrefix = "nembit.sync.key.";

    SyncArchiveFacts(const AccountManager& account, KeychainStore& keychain, UserDefaults& defaults);

    std::optional<SecretBytes> storedLibraryKey() const override;
    bool libraryQuestionOpen() const override { return false; }
    std::set<std::string> excludedIds() const override { return {}; }
    void clearExpired(const Uuid& recordingId) override;

private:
    const AccountManager& account_;
    KeychainStore& keychain_;
    UserDefaults& defaults_;
};

} // namespace nembit
