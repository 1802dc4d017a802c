#pragma once

#include "sync/crypto/SyncChange.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace nembit {

// One page of the change feed.
struct SyncChangesPage {
    std::vector<SyncChange> changes;
    std::int64_t next = 0;
    bool more = false;
    std::int64_t latest = 0;

    // The page of a feed reply. A missing key or a value of the wrong type
    // anywhere fails the whole page with json::DecodeError; only an entry's
    // "expired" is lenient (anything but true reads as false).
    static SyncChangesPage decode(std::string_view body);

    friend bool operator==(const SyncChangesPage&, const SyncChangesPage&) = default;
};

} // namespace nembit
