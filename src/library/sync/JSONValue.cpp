#include "library/sync/JSONValue.h"

#include <functional>
#include <vector>

namespace nembit {

namespace {
std::size_t mix(std::size_t seed, std::size_t h) { return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); }

bool holdsMembers(const JSONValue& value) {
    const auto* a = value.array();
    const auto* o = value.object();
    return (a && !a->empty()) || (o && !o->empty());
}

// Moves the members of `value` that hold members themselves onto `pending`
// and empties it; the other members (whose destructors return at once) go here.
void takeMembers(JSONValue& value, std::vector<JSONValue>& pending) {
    if (auto* a = value.array()) {
        for (auto& e : *a)
            if (holdsMembers(e)) pending.push_back(std::move(e));
        a->clear();
    } else if (auto* o = value.object()) {
        for (auto& member : *o)
            if (holdsMembers(member.second)) pending.push_back(std::move(member.second));
        o->clear();
    }
}

} // namespace

JSONValue::~JSONValue() {
    if (!holdsMembers(*this)) return;
    // Containers among the members are emptied before they are destroyed, so
    // every destructor below this one returns at once.
    std::vector<JSONValue> pending;
    takeMembers(*this, pending);
    while (!pending.empty()) {
        JSONValue last = std::move(pending.back());
        pending.pop_back();
        takeMembers(last, pending);
    }
}

std::size_t JSONValue::hash() const {
    const std::size_t seed = value_.index();
    switch (which()) {
    case Case::boolean: return mix(seed, *boolean() ? 1 : 0);
    case Case::number: {
        const double n = *number();
        return mix(seed, std::hash<double>{}(n == 0 ? 0.0 : n)); // -0 equals 0
    }
    case Case::string: return mix(seed, std::hash<std::string>{}(*string()));
    case Case::array: {
        std::size_t h = seed;
        for (const auto& e : *array()) h = mix(h, e.hash());
        return h;
    }
    case Case::object: {
        // The map iterates in key order whatever order the keys came in.
        std::size_t h = seed;
        for (const auto& [k, v] : *object()) h = mix(mix(h, std::hash<std::string>{}(k)), v.hash());
        return h;
    }
    case Case::null: return seed;
    }
    return seed;
}

} // namespace nembit
