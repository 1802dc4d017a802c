#pragma once

#include "base/Uuid.h"
#include "sync/crypto/SyncChangesPage.h"
#include "library/sync/SyncKind.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace nembit {

// A sealed item as the service holds it, with its revision there.
struct SyncFetchedItem {
    std::string sealed;
    std::int64_t revision = 0;

    friend bool operator==(const SyncFetchedItem&, const SyncFetchedItem&) = default;
};

// The sync engine's one way to the service. Every request blocks until the
// service answers, so the engine runs them on the background executor; they
// are independent of one another and safe from any thread. A refusal throws
// SyncTransportError; a success reply that does not decode throws the
// decoder's json::DecodeError. Nothing is retried.
class SyncTransport {
public:
    virtual ~SyncTransport() = default;

    // One page of the change feed after the cursor `since` (0 reads from the start).
    virtual SyncChangesPage fetchChanges(std::int64_t since, std::int64_t limit) const = 0;
    virtual SyncFetchedItem fetchItem(const Uuid& id) const = 0;
    // Writes the item against the revision last seen; gives its new revision.
    virtual std::int64_t putItem(const Uuid& id, SyncKind kind, std::int64_t revision,
                                 std::string_view sealed) const = 0;
    // Deletes the item against the revision last seen; gives the deletion's revision.
    virtual std::int64_t deleteItem(const Uuid& id, std::int64_t revision) const = 0;
};

} // namespace nembit
