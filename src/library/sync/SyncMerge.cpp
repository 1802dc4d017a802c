/*
 * Merges two copies of a synced list into one, choosing between local and remote by time and, when
 * times are equal, by encoded bytes. The list merges are told which side won as a whole; that
 * side's order comes first, and the other side's extra elements follow. An element is left out
 * when its removal is at least as late as its own stamp or addition. Nothing is kept between calls
 * and the inputs are only read.
 */
#include "library/sync/SyncMerge.h"

#include "library/sync/SyncCoding.h"

#include <algorithm>
#include <unordered_map>

namespace nembit {

namespace {

// A writer failure counts as the empty encoding.
std::string encodedOrEmpty(const JSONValue& value) {
    // A value that fails to encode sorts before one that succeeds, and two failures tie, so an
    // EncodeError never leaves a comparison.
    try {
        return SyncCoding::encode(value);
    } catch (const SyncCoding::EncodeError&) {
        return {};
    }
}

// Only ASCII letters change, independent of locale, so ids "AB" and "ab" meet under one key.
std::string lowered(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// An element without a readable updatedAt gets kDistantPast, so it loses to a dated one and to any
// recorded removal.
Date elementStamp(const JSONValue& element) {
    if (const auto* o = element.object()) {
        const auto it = o->find("updatedAt");
        if (it != o->end())
            if (const auto* text = it->second.string())
                if (auto date = parseISO8601Date(*text)) return *date;
    }
    return kDistantPast;
}

// Dates become seconds and so sort on one scale with plain numbers. Whatever is neither counts as
// 0, which places it after negative values and before positive ones.
double sortValue(const JSONValue& element, const std::string& key) {
    const auto* o = element.object();
    if (!o) return 0;
    const auto it = o->find(key);
    if (it == o->end()) return 0;
    if (const auto* n = it->second.number()) return *n;
    if (const auto* text = it->second.string())
        if (auto date = parseISO8601Date(*text)) return date->unixSeconds();
    return 0;
}

Date timeIn(const std::map<std::string, Date>& times, const std::string& key, Date otherwise) {
    const auto it = times.find(key);
    return it == times.end() ? otherwise : it->second;
}

} // namespace

bool SyncMerge::encodedPrecedes(const JSONValue& a, const JSONValue& b) {
    // std::string compares as unsigned bytes, a proper prefix first.
    return encodedOrEmpty(a) < encodedOrEmpty(b);
}

bool SyncMerge::localWins(Date localStamp, Date remoteStamp, const JSONValue* localValue,
                          const JSONValue* remoteValue) {
    if (localStamp != remoteStamp) return localStamp > remoteStamp;
    static const JSONValue kNull;
    const JSONValue& local = localValue ? *localValue : kNull;
    const JSONValue& remote = remoteValue ? *remoteValue : kNull;
    // At equal times a present value beats a null or absent one.
    if (local.isNull() != remote.isNull()) return !local.isNull();
    // The larger encoding wins: with equal stamps, local "a" loses to remote "b", while the other
    // device, holding "b" as local, wins, so both end with "b". Identical values answer true,
    // which changes nothing.
    return !encodedPrecedes(local, remote);
}

// Ids are lowercased before the lookup in removalTimes, so its keys must be lowercase too.
JSONValue::Array SyncMerge::mergeRuleList(const JSONValue::Array& local, const JSONValue::Array& remote,
                                          bool localWins, const std::map<std::string, Date>& removalTimes,
                                          const std::optional<std::string>& orderBy) {
    struct Keyed {
        std::string key;
        const JSONValue* element;
        Date stamp;
    };
    std::vector<Keyed> keyed;
    std::unordered_map<std::string, std::size_t> positions;
    std::vector<const JSONValue*> loose;
    const JSONValue::Array& winner = localWins ? local : remote;
    const JSONValue::Array& loser = localWins ? remote : local;
    for (const auto* list : {&winner, &loser}) {
        const bool fromWinner = list == &winner;
        for (const JSONValue& element : *list) {
            const std::string* id = nullptr;
            if (const auto* o = element.object()) {
                const auto it = o->find("id");
                if (it != o->end()) id = it->second.string();
            }
            if (!id) {
                // Without a text id there is nothing to match across the sides, so only the
                // winner's elements are kept, each distinct one once.
                if (fromWinner && std::none_of(loose.begin(), loose.end(), [&](auto* kept) { return *kept == element; }))
                    loose.push_back(&element);
                continue;
            }
            std::string key = lowered(*id);
            const Date stamp = elementStamp(element);
            const auto [it, isNew] = positions.try_emplace(key, keyed.size());
            if (isNew) {
                keyed.push_back({std::move(key), &element, stamp});
                continue;
            }
            // Only the element and its stamp are replaced; the place stays that of the first
            // sighting. Winner [x, y] with a newer y and a z on the losing side gives [x, newer y,
            // z].
            Keyed& recorded = keyed[it->second];
            if (stamp > recorded.stamp ||
                (stamp == recorded.stamp && !encodedPrecedes(element, *recorded.element))) {
                recorded.element = &element;
                recorded.stamp = stamp;
            }
        }
    }
    JSONValue::Array merged;
    merged.reserve(keyed.size() + loose.size());
    for (const auto& k : keyed) {
        const auto removal = removalTimes.find(k.key);
        // A tie goes to the removal: removed at 10 and stamped 10 is dropped, stamped 11 stays.
        if (removal != removalTimes.end() && removal->second >= k.stamp) continue;
        merged.push_back(*k.element);
    }
    for (const auto* element : loose) merged.push_back(*element);
    if (orderBy) {
        std::vector<std::pair<double, std::size_t>> order;
        order.reserve(merged.size());
        for (std::size_t i = 0; i < merged.size(); ++i) order.emplace_back(sortValue(merged[i], *orderBy), i);
        // Stable, so elements with equal sort values keep the merged order.
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        JSONValue::Array sorted;
        sorted.reserve(merged.size());
        for (const auto& [value, i] : order) sorted.push_back(std::move(merged[i]));
        merged = std::move(sorted);
    }
    return merged;
}

// Texts are matched exactly, without the lowercasing used for ids, and elements that are not text
// are dropped.
JSONValue::Array SyncMerge::mergeSetList(const JSONValue::Array& local, const JSONValue::Array& remote,
                                         const std::map<std::string, Date>& localAdded,
                                         const std::map<std::string, Date>& remoteAdded, Date localStamp,
                                         Date remoteStamp, bool localWins,
                                         const std::map<std::string, Date>& removalTimes) {
    std::unordered_map<std::string, Date> additions;
    auto note = [&](const JSONValue::Array& list, const std::map<std::string, Date>& added, Date stamp) {
        for (const auto& element : list)
            if (const auto* text = element.string()) {
                // A text with no recorded addition time counts as added at its side's stamp; if
                // both sides hold it, the later time stands.
                const Date candidate = timeIn(added, *text, stamp);
                const auto [it, isNew] = additions.try_emplace(*text, candidate);
                if (!isNew && candidate > it->second) it->second = candidate;
            }
    };
    note(local, localAdded, localStamp);
    note(remote, remoteAdded, remoteStamp);
    JSONValue::Array merged;
    std::unordered_map<std::string, bool> seen;
    for (const auto* list : {localWins ? &local : &remote, localWins ? &remote : &local})
        for (const auto& element : *list) {
            const auto* text = element.string();
            if (!text || !seen.try_emplace(*text, true).second) continue;
            const auto removal = removalTimes.find(*text);
            // Each text in either list was noted above, so at() finds it. Adding a text again
            // after its removal brings it back.
            if (removal != removalTimes.end() && removal->second >= additions.at(*text)) continue;
            merged.push_back(element);
        }
    return merged;
}

} // namespace nembit
