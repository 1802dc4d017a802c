/*
 * Writes and reads the synced document and merges two copies of it. Encoding puts the top level
 * together by hand; decoding parses the whole tree, checks the version and then picks out the
 * members. A merge joins the time maps of both sides first, because the list merges need the
 * joined removals, and then settles the value key by key. The helpers below treat missing members
 * as empty, which spares both paths most special cases.
 */
#include "library/sync/SyncDocument.h"

#include "library/sync/SyncCoding.h"

#include <algorithm>
#include <cmath>

namespace nembit {

namespace {

const char* sentenceOf(SyncDocument::Failure failure) {
    switch (failure) {
    case SyncDocument::Failure::unsupportedVersion: return "The synced document has a format version this app can't read.";
    case SyncDocument::Failure::notAnObject: return "The synced document is not a JSON object.";
    case SyncDocument::Failure::malformed: return "The synced document lacks a field or has one of the wrong type.";
    }
    return "The synced document can't be read.";
}

void encodeTimes(const SyncDocument::Times& times, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& [key, date] : times) {
        if (!first) out += ',';
        first = false;
        SyncCoding::encodeString(key, out);
        out += ':';
        SyncCoding::encodeString(SyncCoding::dateString(date), out);
    }
    out += '}';
}

// With skipEmpty a list without times is left out; without it the list is written as an empty
// object.
void encodeListTimes(const SyncDocument::ListTimes& lists, bool skipEmpty, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& [key, times] : lists) {
        if (skipEmpty && times.empty()) continue;
        if (!first) out += ',';
        first = false;
        SyncCoding::encodeString(key, out);
        out += ':';
        encodeTimes(times, out);
    }
    out += '}';
}

// Entries whose value is a date string; others are skipped.
SyncDocument::Times readTimes(const JSONValue* value) {
    SyncDocument::Times times;
    if (const auto* o = value ? value->object() : nullptr)
        for (const auto& [key, v] : *o)
            if (const auto* text = v.string())
                if (auto date = parseISO8601Date(*text)) times.emplace(key, *date);
    return times;
}

// A list with no readable time gets no entry, so one written as an empty object is absent after
// decoding.
SyncDocument::ListTimes readListTimes(const JSONValue* value) {
    SyncDocument::ListTimes lists;
    if (const auto* o = value ? value->object() : nullptr)
        for (const auto& [key, v] : *o)
            if (auto times = readTimes(&v); !times.empty()) lists.emplace(key, std::move(times));
    return lists;
}

// A key without a time reads as kDistantPast, so merge needs no separate case for a missing stamp.
Date timeIn(const SyncDocument::Times& times, const std::string& key) {
    const auto it = times.find(key);
    return it == times.end() ? kDistantPast : it->second;
}

const JSONValue* member(const JSONValue::Object& o, const char* key) {
    const auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}

// Union of two time maps that keeps the later date for a shared key: {a: 1, b: 5} and {a: 3, c: 2}
// give {a: 3, b: 5, c: 2}. Swapping the two maps gives the same result.
template <typename Map>
Map joinedLater(Map joined, const Map& other) {
    for (const auto& [key, date] : other) {
        const auto [it, isNew] = joined.try_emplace(key, date);
        if (!isNew && date > it->second) it->second = date;
    }
    return joined;
}

SyncDocument::ListTimes joinedLists(SyncDocument::ListTimes joined, const SyncDocument::ListTimes& other) {
    // For a list that only the other side has, joined[key] creates an empty map, which the join
    // then fills.
    for (const auto& [key, times] : other) joined[key] = joinedLater(joined[key], times);
    return joined;
}

const std::map<std::string, Date>& timesUnder(const SyncDocument::ListTimes& lists, const std::string& key) {
    // Returned by reference, so the empty fallback has to outlive the call.
    static const std::map<std::string, Date> kNone;
    const auto it = lists.find(key);
    return it == lists.end() ? kNone : it->second;
}

// A missing value, a null and a value of another type all count as an empty list here.
const JSONValue::Array& listOf(const JSONValue* value) {
    static const JSONValue::Array kEmpty;
    const auto* a = value ? value->array() : nullptr;
    return a ? *a : kEmpty;
}

} // namespace

SyncDocument::Error::Error(Failure failure, std::int64_t version)
    : CaseError(failure, sentenceOf(failure)), version_(version) {}

std::string SyncDocument::encoded() const {
    // The top level written by hand in the writer's key order, so the value is not copied.
    std::string out;
    out += '{';
    // The key is written only when some list has a time in it; decoding reads a missing key as no
    // times.
    const bool anyAdded = std::any_of(added.begin(), added.end(), [](const auto& e) { return !e.second.empty(); });
    if (anyAdded) {
        out += "\"added\":";
        encodeListTimes(added, true, out);
        out += ',';
    }
    // These literal keys have to stay in byte-wise order, as in added, removed, stamps, updatedAt,
    // v, value; a new key belongs at its sorted place.
    out += "\"removed\":";
    encodeListTimes(removed, false, out);
    out += ",\"stamps\":";
    encodeTimes(stamps, out);
    out += ",\"updatedAt\":";
    SyncCoding::encodeString(SyncCoding::dateString(updatedAt), out);
    out += ",\"v\":1,\"value\":";
    out += '{';
    bool first = true;
    for (const auto& [key, v] : value) {
        if (!first) out += ',';
        first = false;
        SyncCoding::encodeString(key, out);
        out += ':';
        SyncCoding::encode(v, out);
    }
    out += "}}";
    return out;
}

SyncDocument SyncDocument::decode(std::string_view bytes) {
    JSONValue root = SyncCoding::decode(bytes);
    JSONValue::Object* top = root.object();
    if (!top) throw Error(Failure::notAnObject);

    // The version is checked before the other members, so a document in another format is reported
    // as such and not as malformed.
    const JSONValue* v = member(*top, "v");
    const double* version = v ? v->number() : nullptr;
    if (!version) throw Error(Failure::unsupportedVersion, 0);
    if (*version != 1) {
        // The limit keeps the cast within int64: version 2.7 is reported as 2, and 1e12 as -1. A
        // version that is missing or no number is reported as 0.
        const bool representable = std::isfinite(*version) && std::fabs(*version) < 1e9;
        throw Error(Failure::unsupportedVersion, representable ? static_cast<std::int64_t>(std::trunc(*version)) : -1);
    }

    SyncDocument document;
    const JSONValue* updated = member(*top, "updatedAt");
    const auto* updatedText = updated ? updated->string() : nullptr;
    const auto updatedAt = updatedText ? parseISO8601Date(*updatedText) : std::nullopt;
    if (!updatedAt) throw Error(Failure::malformed);
    document.updatedAt = *updatedAt;

    const auto valueIt = top->find("value");
    if (valueIt == top->end() || !valueIt->second.object()) throw Error(Failure::malformed);
    // Moved out to spare a copy; root is local and its "value" is not looked up again.
    document.value = std::move(*valueIt->second.object());

    // These three are lenient: a missing or mistyped member gives an empty map, and entries
    // without a readable date are dropped, where a bad updatedAt or value fails the decode.
    document.stamps = readTimes(member(*top, "stamps"));
    document.removed = readListTimes(member(*top, "removed"));
    document.added = readListTimes(member(*top, "added"));
    return document;
}

SyncDocument SyncDocument::merge(const SyncDocument& local, const SyncDocument& remote,
                                 const std::map<std::string, SyncListRule>& rules,
                                 const std::set<std::string>& setKeys) {
    SyncDocument merged;
    // Joined before the loop, since a removal known to only one side must count against the lists
    // of both.
    merged.removed = joinedLists(local.removed, remote.removed);
    merged.added = joinedLists(local.added, remote.added);
    merged.stamps = joinedLater(local.stamps, remote.stamps);
    merged.updatedAt = std::max(local.updatedAt, remote.updatedAt);

    std::set<std::string> keys;
    for (const auto& [key, v] : local.value) keys.insert(key);
    for (const auto& [key, v] : remote.value) keys.insert(key);
    for (const auto& [key, rule] : rules) keys.insert(key);

    for (const std::string& key : keys) {
        const JSONValue* localValue = member(local.value, key.c_str());
        const JSONValue* remoteValue = member(remote.value, key.c_str());
        const Date localStamp = timeIn(local.stamps, key);
        const Date remoteStamp = timeIn(remote.stamps, key);
        // Decided once for the key and used by all three branches: the list merges take it as an
        // argument, and a plain value follows it outright.
        const bool localWins = SyncMerge::localWins(localStamp, remoteStamp, localValue, remoteValue);
        const JSONValue* winner = localWins ? localValue : remoteValue;

        // Tested before the rules, so a key found in both is merged as a set. Each side's own
        // added times are passed, not the joined ones, while the removals are the joined ones.
        if (setKeys.count(key)) {
            if (!localValue && !remoteValue) continue;
            JSONValue::Array list = SyncMerge::mergeSetList(
                listOf(localValue), listOf(remoteValue), timesUnder(local.added, key), timesUnder(remote.added, key),
                localStamp, remoteStamp, localWins, timesUnder(merged.removed, key));
            if (!list.empty()) merged.value.emplace(key, std::move(list));
            else if (winner) merged.value.emplace(key, winner->isNull() ? JSONValue() : JSONValue(JSONValue::Array{}));
            continue;
        }
        // Ordered lists merge without the stamps themselves: only the winning side, the joined
        // removals and the rule's orderBy go in.
        if (const auto rule = rules.find(key); rule != rules.end()) {
            if (!localValue && !remoteValue) continue;
            merged.value.emplace(key, SyncMerge::mergeRuleList(listOf(localValue), listOf(remoteValue), localWins,
                                                               timesUnder(merged.removed, key), rule->second.orderBy));
            continue;
        }
        // A plain value is taken whole from the winner. If the winning side lacks the key, the
        // merged value lacks it too, even though the other side has one.
        if (winner) merged.value.emplace(key, *winner);
    }
    return merged;
}

} // namespace nembit
