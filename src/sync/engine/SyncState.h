/*
 * Plain sync state that is copied and compared as a value, with items looked up by lower-case id
 * text.
 */
#pragma once

#include "base/Date.h"
#include "base/Uuid.h"
#include "sync/engine/SyncItemState.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace nembit {

// The engine's bookkeeping for one account's library, keyed by item key
// (lower-case UUID text). Main thread.
struct SyncState {
    std::int64_t cursor = 0;
    std::map<std::string, SyncItemState> items;
    std::optional<Date> lastSyncedAt;
    std::optional<std::string> keyId;
    std::optional<std::set<std::string>> excluded;
    std::optional<std::set<std::string>> resyncSeen;
    std::optional<bool> resyncSwept;

    // Returns a copy, so changing the result leaves `items` as it was.
    std::optional<SyncItemState> itemState(const Uuid& id) const {
        const auto it = items.find(id.toLowerString());
        if (it == items.end()) return std::nullopt;
        return it->second;
    }
    // An absent set excludes nothing. Unlike itemState(), this needs the key already in lower
    // case.
    bool isExcluded(const std::string& key) const { return excluded && excluded->count(key); }

    friend bool operator==(const SyncState&, const SyncState&) = default;
};

} // namespace nembit
