#pragma once

#include "outputs/ArchiveSyncFacts.h"

#include <functional>

namespace nembit {

class SyncAccount;
class UserDefaults;

// What sync tells the archive, from the sync account: the signed-in user's
// library key, whether the question of whose library this is stays open,
// the recordings the engine keeps out of sync, and the expiry list in the
// user defaults. Main thread.
class SyncArchiveFacts final : public ArchiveSyncFacts {
public:
    // `account` is asked at each use, so the shared account may come later.
    SyncArchiveFacts(std::function<const SyncAccount&()> account, UserDefaults& defaults);

    std::optional<SecretBytes> storedLibraryKey() const override;
    bool libraryQuestionOpen() const override;
    std::set<std::string> excludedIds() const override;
    void clearExpired(const Uuid& recordingId) override;

private:
    std::function<const SyncAccount&()> account_;
    UserDefaults& defaults_;
};

} // namespace nembit
