/*
 * Finds which keys of two JSON objects differ. allChangedJSONKeys gathers the keys of both sides
 * and hands them to changedJSONKeys, so added and removed keys count as well as altered ones.
 */
#include "library/sync/SyncStamp.h"

namespace nembit {

std::set<std::string> changedJSONKeys(const std::set<std::string>& keys, const JSONValue::Object& before,
                                      const JSONValue::Object& after) {
    std::set<std::string> changed;
    for (const std::string& key : keys) {
        if (key == "updatedAt") continue;
        const auto b = before.find(key);
        const auto a = after.find(key);
        const bool inBefore = b != before.end(), inAfter = a != after.end();
        // A key missing on both sides is unchanged; the iterators are read only once the key is
        // known to be in both.
        if (inBefore != inAfter || (inBefore && !(b->second == a->second))) changed.insert(key);
    }
    return changed;
}

std::set<std::string> allChangedJSONKeys(const JSONValue::Object& before, const JSONValue::Object& after) {
    std::set<std::string> keys = jsonObjectKeySet(before);
    keys.merge(jsonObjectKeySet(after));
    return changedJSONKeys(keys, before, after);
}

std::set<std::string> jsonObjectKeySet(const JSONValue::Object& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object) keys.insert(key);
    return keys;
}

} // namespace nembit
