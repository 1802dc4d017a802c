/*
 * Passes the archive's questions on to the sync account, which is looked up anew at each call and
 * never cached here, while clearing an expiry goes straight to the user defaults.
 */
#include "sync/account/SyncArchiveFacts.h"

#include "sync/account/BackupExpiryStore.h"
#include "sync/account/SyncAccount.h"
#include "sync/engine/SyncEngine.h"

namespace nembit {

SyncArchiveFacts::SyncArchiveFacts(std::function<const SyncAccount&()> account, UserDefaults& defaults)
    : account_(std::move(account)), defaults_(defaults) {}

std::optional<SecretBytes> SyncArchiveFacts::storedLibraryKey() const { return account_().storedLibraryKey(); }

bool SyncArchiveFacts::libraryQuestionOpen() const { return account_().libraryQuestion().has_value(); }

std::set<std::string> SyncArchiveFacts::excludedIds() const {
    const auto& engine = account_().engine();
    // A missing engine and an engine without an excluded set both give an empty set.
    if (!engine || !engine->state().excluded) return {};
    return *engine->state().excluded;
}

void SyncArchiveFacts::clearExpired(const Uuid& recordingId) { BackupExpiryStore::forget(defaults_, recordingId); }

} // namespace nembit
