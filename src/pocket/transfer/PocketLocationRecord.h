#pragma once

#include "base/Date.h"

#include <optional>
#include <string>

namespace nembit {

// Where the card was last seen: the fix, its address once known, the card and its last signal.
struct PocketLocationRecord {
    double latitude = 0;
    double longitude = 0;
    Date timestamp;
    std::optional<std::string> address;
    std::string deviceName;
    std::optional<int> lastRSSI;

    // The stored JSON (dates as seconds since 2001); nothing when it does not decode.
    std::string encoded() const;
    static std::optional<PocketLocationRecord> decoded(std::string_view bytes);

    friend bool operator==(const PocketLocationRecord&, const PocketLocationRecord&) = default;
};

} // namespace nembit
