#pragma once

#include "base/Uuid.h"

#include <cstdint>
#include <string>

namespace nembit {

// One entry of the account's change feed.
struct SyncChange {
    Uuid id;
    // The item's kind as the server wrote it (a SyncKind name, kept as text).
    std::string kind;
    std::int64_t revision = 0;
    std::int64_t seq = 0;
    bool deleted = false;
    // The server's time of the change, as the server wrote it.
    std::string updatedAt;
    // The server no longer keeps the item's stored copy.
    bool expired = false;

    friend bool operator==(const SyncChange&, const SyncChange&) = default;
};

} // namespace nembit
