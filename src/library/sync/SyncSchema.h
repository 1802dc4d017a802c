#pragma once

#include "library/sync/SyncKind.h"
#include "library/sync/SyncMerge.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nembit {

// What each kind's top-level members are to sync: lists of records merged
// element by element, lists of plain strings merged as sets, and members that
// describe this computer's copy only.
class SyncSchema {
public:
    static const std::map<std::string, SyncListRule>& listRules(SyncKind kind);
    static const std::set<std::string>& setKeys(SyncKind kind);
    static const std::set<std::string>& localKeys(SyncKind kind);

    struct SetChanges {
        std::set<std::string> added;
        std::set<std::string> removed;
        friend bool operator==(const SetChanges&, const SetChanges&) = default;
    };
    // The strings that joined and left a list treated as a set (absent = empty;
    // exact comparison, letter case included).
    static SetChanges setChanges(const std::optional<std::vector<std::string>>& before,
                                 const std::optional<std::vector<std::string>>& after);
    // The same for two lists; quick when they differ in a short stretch only, as after a string is added or removed.
    static SetChanges setChanges(const std::vector<std::string>& before, const std::vector<std::string>& after);
};

} // namespace nembit
