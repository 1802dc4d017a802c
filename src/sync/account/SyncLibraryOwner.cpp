/*
 * Ties the library to one account by keeping the SHA-256 hex of the account id in the user
 * defaults, and uses the same tag to pick the journal that local changes go to.
 */
#include "sync/account/SyncLibraryOwner.h"

#include "base/Hex.h"
#include "base/UserDefaults.h"
#include "library/sync/SyncJournal.h"
#include "library/sync/SyncWrites.h"
#include "platform/crypto/Sha256.h"

namespace nembit {

std::string SyncLibraryOwner::tag(std::string_view accountId) { return hex::encode(Sha256::digest(accountId)); }

std::optional<std::string> SyncLibraryOwner::stored(const UserDefaults& defaults) {
    return defaults.string(defaultsKey);
}

// The signed-in account wins even over a different stored owner; signed out, changes stay with the
// stored owner, and an empty id or tag counts as none.
std::string SyncLibraryOwner::currentTag(const std::optional<std::string>& signedInAccountId,
                                         const UserDefaults* defaults) {
    if (signedInAccountId && !signedInAccountId->empty()) return tag(*signedInAccountId);
    if (defaults)
        if (auto owner = stored(*defaults); owner && !owner->empty()) return *owner;
    return std::string(SyncJournal::unownedName);
}

void SyncLibraryOwner::store(UserDefaults& defaults, std::string_view accountId) {
    defaults.setString(defaultsKey, tag(accountId));
    // The journals are filed under this tag next; after a crash the library must still name its owner.
    defaults.persist();
}

// With A's tag stored and B starting sync, one unsynced item or changed settings gives true,
// neither gives false; a library without an owner never asks.
bool SyncLibraryOwner::needsQuestion(const std::optional<std::string>& storedOwner, std::string_view accountId,
                                     std::size_t unsyncedItems, bool settingsChanged) {
    return storedOwner && (unsyncedItems > 0 || settingsChanged) && *storedOwner != tag(accountId);
}

void SyncLibraryOwner::claimUnowned(UserDefaults& defaults, std::string_view accountId,
                                    const std::filesystem::path& syncFolder, Date now, SyncWrites* writes) {
    // An existing owner is kept, so a second call moves no journal.
    if (stored(defaults)) return;
    store(defaults, accountId);
    const auto adopt = [&] {
        SyncJournal::adopt(SyncJournal::forOwner(syncFolder, SyncJournal::unownedName),
                           SyncJournal::forOwner(syncFolder, tag(accountId)), now);
    };
    // Entries still waiting to be written must move too; `adopt` captures by reference, so it has
    // to run before this function returns.
    if (writes) writes->settled(adopt);
    else adopt();
}

} // namespace nembit
