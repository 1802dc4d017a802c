#pragma once

#include "base/Date.h"
#include "library/sync/JSONValue.h"

#include <limits>
#include <map>
#include <optional>
#include <string>

namespace nembit {

// How a list of records under one top-level key is merged.
struct SyncListRule {
    // The element key the merged list is sorted by, ascending; none keeps the merged order.
    std::optional<std::string> orderBy;
    friend bool operator==(const SyncListRule&, const SyncListRule&) = default;
};

// Stands for any absent date wherever sync compares dates.
inline constexpr Date kDistantPast{-std::numeric_limits<double>::max()};
// The distant past where one is recorded or sent: 0001-01-01, a date every
// device writes and reads back exactly (comparisons use kDistantPast).
inline constexpr Date kRecordedDistantPast{-63113904000.0};

// The pieces of the document merge. Every tie is broken on the bytes of the
// sync writer, so each device that merges a pair reaches the same result.
class SyncMerge {
public:
    static bool localWins(Date localStamp, Date remoteStamp, const JSONValue* localValue,
                          const JSONValue* remoteValue);
    // Whether a's bytes come strictly before b's (unsigned, shorter prefix first).
    static bool encodedPrecedes(const JSONValue& a, const JSONValue& b);
    static JSONValue::Array mergeRuleList(const JSONValue::Array& local, const JSONValue::Array& remote, bool localWins,
                                          const std::map<std::string, Date>& removalTimes,
                                          const std::optional<std::string>& orderBy);
    static JSONValue::Array mergeSetList(const JSONValue::Array& local, const JSONValue::Array& remote,
                                         const std::map<std::string, Date>& localAdded,
                                         const std::map<std::string, Date>& remoteAdded, Date localStamp,
                                         Date remoteStamp, bool localWins,
                                         const std::map<std::string, Date>& removalTimes);
};

} // namespace nembit
