/*
 * Remembers which recordings' backups have expired, as a list of ids under one key in the user
 * defaults. Each call reads the list afresh and keeps no copy, and a change writes the whole list
 * back.
 */
#include "sync/account/BackupExpiryStore.h"

#include "base/UserDefaults.h"
#include "base/Uuid.h"

#include <set>
#include <string>
#include <vector>

namespace nembit {

namespace {

// A list that was never stored reads as empty, and the set drops duplicates.
std::set<std::string> listed(const UserDefaults& defaults) {
    const auto ids = defaults.stringArray(BackupExpiryStore::defaultsKey);
    return ids ? std::set<std::string>(ids->begin(), ids->end()) : std::set<std::string>();
}

void write(UserDefaults& defaults, const std::set<std::string>& ids) {
    defaults.setStringArray(BackupExpiryStore::defaultsKey, std::vector<std::string>(ids.begin(), ids.end()));
}

} // namespace

bool BackupExpiryStore::contains(const UserDefaults& defaults, const Uuid& recordingId) {
    return listed(defaults).count(recordingId.toLowerString()) > 0;
}

void BackupExpiryStore::markExpired(UserDefaults& defaults, const Uuid& recordingId) {
    auto ids = listed(defaults);
    // Ids are stored and looked up in lower case, so all three methods must use the same form to
    // match.
    ids.insert(recordingId.toLowerString());
    write(defaults, ids);
}

void BackupExpiryStore::forget(UserDefaults& defaults, const Uuid& recordingId) {
    auto ids = listed(defaults);
    // Nothing is written when the id was not listed.
    if (ids.erase(recordingId.toLowerString()) == 0) return;
    write(defaults, ids);
}

} // namespace nembit
