#pragma once

#include "base/Date.h"
#include "base/Uuid.h"
#include "library/sync/JSONValue.h"
#include "library/sync/SyncStampedElement.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nembit {

// The stamps of a change made on this device. Stamps only move forward: a
// change within the same millisecond, or after the clock went back, still
// gets a later stamp than the one before.
class SyncStamp {
public:
    static constexpr double kStep = 0.001;

    static Date next(std::optional<Date> previous, Date now) {
        return previous && *previous >= now ? previous->adding(kStep) : now;
    }

    template <SyncStampedElement T>
    static T restampElement(T element, const std::map<Uuid, const T*>& previousById, Date now) {
        const auto it = previousById.find(element.id);
        if (it == previousById.end()) {
            if (!element.updatedAt) element.updatedAt = now;
            return element;
        }
        const T& previous = *it->second;
        if (sameContent(previous, element)) {
            if (!element.updatedAt) element.updatedAt = previous.updatedAt;
        } else {
            element.updatedAt = next(previous.updatedAt, now);
        }
        return element;
    }

    // The current list with its elements stamped (absent when the current list
    // is), and the removal time of each previous element that left it.
    template <SyncStampedElement T>
    static std::pair<std::optional<std::vector<T>>, std::map<Uuid, Date>>
    restampList(const std::optional<std::vector<T>>& previous, const std::optional<std::vector<T>>& current, Date now) {
        std::map<Uuid, const T*> previousById;
        if (previous)
            for (const T& element : *previous) previousById.try_emplace(element.id, &element);
        std::optional<std::vector<T>> stamped;
        std::set<Uuid> present;
        if (current) {
            stamped.emplace();
            stamped->reserve(current->size());
            for (const T& element : *current) {
                present.insert(element.id);
                stamped->push_back(restampElement(element, previousById, now));
            }
        }
        std::map<Uuid, Date> removals;
        for (const auto& [id, element] : previousById)
            if (!present.count(id)) removals.emplace(id, next(element->updatedAt, now));
        return {std::move(stamped), std::move(removals)};
    }

private:
    template <SyncStampedElement T>
    static bool sameContent(T a, T b) {
        a.updatedAt.reset();
        b.updatedAt.reset();
        return a == b;
    }
};

// The keys among `keys` whose value differs between two objects ("updatedAt"
// never counts; absent and null differ).
std::set<std::string> changedJSONKeys(const std::set<std::string>& keys, const JSONValue::Object& before,
                                      const JSONValue::Object& after);
std::set<std::string> allChangedJSONKeys(const JSONValue::Object& before, const JSONValue::Object& after);
std::set<std::string> jsonObjectKeySet(const JSONValue::Object& object);

} // namespace nembit
