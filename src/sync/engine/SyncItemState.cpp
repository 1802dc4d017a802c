/*
 * Finds an item's newest local date among its own and its stamps, if any.
 */
#include "sync/engine/SyncItemState.h"

namespace nembit {

std::optional<Date> SyncItemState::latestChange() const {
    std::optional<Date> latest = localUpdatedAt;
    for (const auto& [key, at] : stamps)
        if (!latest || at > *latest) latest = at;
    return latest;
}

} // namespace nembit
