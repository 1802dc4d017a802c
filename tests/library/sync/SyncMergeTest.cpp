/*
 * Merges pairs of small synced documents and checks which side's value, stamps and removal times
 * come out. Plain keys go whole to one side, record lists such as actionItems are merged element
 * by element by id, and customWords is merged as a set of strings. The helpers build documents
 * whose times all fall on one day, and a test adds removals or additions before it merges. Nearly
 * every case goes through mergedBothWays, so a result that depends on which document comes first
 * fails the test.
 */
#include "library/sync/SyncCoding.h"
#include "library/sync/SyncDocument.h"
#include "library/sync/SyncMerge.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace nembit {
namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

// The parse result is dereferenced unchecked, so the time must be a full HH:MM:SS. All times share
// one day, so they sort as their text does.
Date at(const char* time) { return *parseISO8601Date(std::string("2025-03-14T") + time + "Z"); }
std::string iso(const char* time) { return SyncCoding::dateString(at(time)); }

// The added and removed times stay empty here; a test that needs them sets them on the result.
SyncDocument doc(Object value, SyncDocument::Times stamps = {}, const char* updated = "08:00:00") {
    SyncDocument d;
    d.updatedAt = at(updated);
    d.value = std::move(value);
    d.stamps = std::move(stamps);
    return d;
}

// A null updated leaves updatedAt out, which makes an unstamped element. The order lands in
// timestamp, which matters only under the chatMessages rule.
JSONValue element(const char* id, const char* text, const char* updated, double order = 0) {
    Object o{{"id", id}, {"text", text}, {"timestamp", order}};
    if (updated) o["updatedAt"] = iso(updated);
    return o;
}

// chatMessages names timestamp as the key its merged elements are sorted by; actionItems names
// none.
const std::map<std::string, SyncListRule> kRules{{"actionItems", {}},
                                                 {"chatMessages", {std::string("timestamp")}}};
const std::set<std::string> kSets{"customWords"};

// The merge must come out the same whichever device does it.
SyncDocument mergedBothWays(const SyncDocument& a, const SyncDocument& b) {
    const SyncDocument ab = SyncDocument::merge(a, b, kRules, kSets);
    const SyncDocument ba = SyncDocument::merge(b, a, kRules, kSets);
    // These checks leave out updatedAt, so DocumentFieldsJoinWithTheLaterTimes looks at it
    // separately. A mismatch is recorded without stopping, and the caller goes on with the merge
    // that had a first.
    EXPECT_EQ(ab.value, ba.value);
    EXPECT_EQ(ab.stamps, ba.stamps);
    EXPECT_EQ(ab.removed, ba.removed);
    return ab;
}

TEST(SyncMerge, OrdinaryKeysFollowTheirStampsAndTiesTheBytes) {
    // An empty optional leaves the key out of the document, while JSONValue() puts it in holding
    // null. A null stamp pointer leaves the key unstamped.
    const struct {
        const char* name;
        std::optional<JSONValue> local, remote;
        const char *localStamp, *remoteStamp;
        std::optional<JSONValue> expected;
        // Set to false for null against absent, whose expected result is stated only for the null
        // on the local side.
        bool sameBothWays = true;
    } cases[] = {
        {"later local stamp", JSONValue("A"), JSONValue("B"), "10:00:00", "09:00:00", JSONValue("A")},
        {"tie: A encodes first, B wins", JSONValue("A"), JSONValue("B"), "10:00:00", "10:00:00", JSONValue("B")},
        {"tie: 10 encodes before 9", JSONValue(10), JSONValue(9), "10:00:00", "10:00:00", JSONValue(9)},
        {"tie: a value beats none", std::nullopt, JSONValue(false), nullptr, nullptr, JSONValue(false)},
        {"tie: local null against absent", JSONValue(), std::nullopt, nullptr, nullptr, JSONValue(), false},
        {"later remote without value", JSONValue("A"), std::nullopt, "09:00:00", "10:00:00", std::nullopt},
        {"tie: the later date text", JSONValue(iso("09:00:00")), JSONValue(iso("10:00:00")), nullptr, nullptr,
         JSONValue(iso("10:00:00"))},
    };
    for (const auto& c : cases) {
        SyncDocument local = doc({}), remote = doc({});
        if (c.local) local.value["k"] = *c.local;
        if (c.remote) remote.value["k"] = *c.remote;
        if (c.localStamp) local.stamps["k"] = at(c.localStamp);
        if (c.remoteStamp) remote.stamps["k"] = at(c.remoteStamp);
        const SyncDocument merged =
            c.sameBothWays ? mergedBothWays(local, remote) : SyncDocument::merge(local, remote, kRules, kSets);
        const auto it = merged.value.find("k");
        // A missing key becomes an empty optional, so a key that is gone and a key that holds null
        // do not compare as equal.
        EXPECT_EQ(it == merged.value.end() ? std::nullopt : std::optional<JSONValue>(it->second), c.expected) << c.name;
    }
}

TEST(SyncMerge, DocumentFieldsJoinWithTheLaterTimes) {
    // Neither side holds a value for gone, yet its later stamp, 09:30, must survive the merge: a
    // key without a value can still outrank an older value by its stamp.
    SyncDocument local = doc({}, {{"title", at("10:00:00")}, {"gone", at("08:00:00")}}, "11:00:00");
    SyncDocument remote = doc({}, {{"title", at("09:00:00")}, {"gone", at("09:30:00")}}, "10:00:00");
    local.removed = {{"actionItems", {{"a", at("08:00:00")}, {"b", at("09:00:00")}}}};
    // For "a" the later removal, 08:30 over 08:00, is kept. No rule names highlights, and its
    // removal times must still be carried over.
    remote.removed = {{"actionItems", {{"a", at("08:30:00")}}}, {"highlights", {{"c", at("07:00:00")}}}};
    const SyncDocument merged = mergedBothWays(local, remote);
    EXPECT_EQ(merged.updatedAt, at("11:00:00"));
    EXPECT_EQ(merged.stamps, (SyncDocument::Times{{"title", at("10:00:00")}, {"gone", at("09:30:00")}}));
    EXPECT_EQ(merged.value.count("gone"), 0u);
    EXPECT_EQ(merged.removed, (SyncDocument::ListTimes{{"actionItems", {{"a", at("08:30:00")}, {"b", at("09:00:00")}}},
                                                       {"highlights", {{"c", at("07:00:00")}}}}));
}

TEST(SyncMerge, RecordListsMergeByIdWithRemovals) {
    // Removed remotely at 10:00, edited locally at 09:00: gone. Edited at 10:05: stays with the local text.
    for (const auto& [edited, kept] : {std::pair{"09:00:00", false}, std::pair{"10:05:00", true}}) {
        SyncDocument local = doc({{"actionItems", Array{element("A", "local", edited), element("B", "b", "07:00:00")}}});
        SyncDocument remote = doc({{"actionItems", Array{element("B", "b", "07:00:00")}}});
        // The removal is filed under "a" while the element's id is "A", so this also needs ids to
        // match without regard to case.
        remote.removed = {{"actionItems", {{"a", at("10:00:00")}}}};
        const SyncDocument merged = mergedBothWays(local, remote);
        const Array& items = *merged.value.at("actionItems").array();
        // B is on both sides with the same stamp and must come out once: two elements with A, one
        // without.
        ASSERT_EQ(items.size(), kept ? 2u : 1u) << edited;
        if (kept) {
            EXPECT_NE(std::find(items.begin(), items.end(), element("A", "local", edited)), items.end());
        }
    }
    // A removal at the element's own stamp removes it, as does any removal of an unstamped one.
    SyncDocument local = doc({{"actionItems", Array{element("a", "x", "10:00:00"), element("b", "y", nullptr)}}});
    // The unstamped "b" goes even though its removal is dated one second after midnight.
    local.removed = {{"actionItems", {{"a", at("10:00:00")}, {"b", at("00:00:01")}}}};
    EXPECT_EQ(*mergedBothWays(local, doc({})).value.at("actionItems").array(), Array{});
}

TEST(SyncMerge, RecordListElementsMatchWithoutCaseAndSortByTheirOrderKey) {
    SyncDocument local = doc({{"chatMessages", Array{element("ABC", "old", "09:00:00", 3), element("x", "x", "09:00:00", 1),
                                                     element("y", "y", "09:00:00", 3)}}});
    // "abc" at 09:30 beats "ABC" at 09:00, so five elements become four. Sorted by timestamp they
    // are x (1), z (2), then abc and y (both 3).
    SyncDocument remote = doc({{"chatMessages", Array{element("abc", "new", "09:30:00", 3), element("z", "z", "09:00:00", 2)}}});
    // Copied, because the merged document is a temporary that ends with this statement.
    const Array messages = *mergedBothWays(local, remote).value.at("chatMessages").array();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].object()->at("id"), JSONValue("x"));
    EXPECT_EQ(messages[1].object()->at("id"), JSONValue("z"));
    // Equal timestamps keep the merged order: the element first met keeps its place.
    EXPECT_EQ(messages[2].object()->at("text"), JSONValue("new"));
    EXPECT_EQ(messages[3].object()->at("id"), JSONValue("y"));
}

TEST(SyncMerge, RecordListEdgeShapes) {
    // A number where a list belongs counts as an empty list; the key stays an array.
    const SyncDocument merged = mergedBothWays(doc({{"actionItems", 5}}, {{"actionItems", at("09:00:00")}}), doc({}));
    EXPECT_EQ(merged.value.at("actionItems"), JSONValue(Array{}));
    // Elements without an id come only from the winning side, once each.
    SyncDocument local = doc({{"actionItems", Array{"loose", "loose", 7}}}, {{"actionItems", at("10:00:00")}});
    // The key's stamp here, 09:00, loses to the local 10:00, so "other" is dropped instead of
    // being joined to the local elements.
    SyncDocument remote = doc({{"actionItems", Array{"other"}}}, {{"actionItems", at("09:00:00")}});
    EXPECT_EQ(mergedBothWays(local, remote).value.at("actionItems"), JSONValue(Array{"loose", 7}));
    // Neither side has the key: it stays out.
    EXPECT_EQ(mergedBothWays(doc({}), doc({})).value.count("actionItems"), 0u);
}

TEST(SyncMerge, StringListsMergeAsSets) {
    // Added locally at 11:00, removed remotely at 10:00: stays. Removed at 12:00: goes.
    for (const auto& [removedAt, kept] : {std::pair{"10:00:00", true}, std::pair{"12:00:00", false}}) {
        SyncDocument local = doc({{"customWords", Array{"Nembit", "kept"}}}, {{"customWords", at("09:00:00")}});
        // The word's own addition time decides, not the key's stamp: at 09:00 the word would lose
        // to the removal at 10:00, but 11:00 outlasts it.
        local.added = {{"customWords", {{"Nembit", at("11:00:00")}}}};
        SyncDocument remote = doc({{"customWords", Array{"kept"}}}, {{"customWords", at("10:00:00")}});
        remote.removed = {{"customWords", {{"Nembit", at(removedAt)}}}};
        const Array words = *mergedBothWays(local, remote).value.at("customWords").array();
        // Order is compared too: "kept" comes first, though the local list has it second.
        EXPECT_EQ(words, kept ? (Array{"kept", "Nembit"}) : (Array{"kept"})) << removedAt;
    }
    // Without an addition entry, a word's addition time is its side's stamp of the key.
    SyncDocument local = doc({{"customWords", Array{"w"}}}, {{"customWords", at("09:00:00")}});
    // The removal falls exactly on the addition time, 09:00, and the tie goes to the removal. The
    // key then holds an empty array.
    local.removed = {{"customWords", {{"w", at("09:00:00")}}}};
    EXPECT_EQ(mergedBothWays(local, doc({})).value.at("customWords"), JSONValue(Array{}));
    // Both empty and the winner null: the key stays null.
    const SyncDocument nulls = mergedBothWays(doc({{"customWords", JSONValue()}}, {{"customWords", at("10:00:00")}}),
                                              doc({{"customWords", Array{}}}, {{"customWords", at("09:00:00")}}));
    EXPECT_EQ(nulls.value.at("customWords"), JSONValue());
}

// This order settles ties between equal stamps, where the value that encodes later wins.
TEST(SyncMerge, EncodedPrecedesComparesBytes) {
    EXPECT_TRUE(SyncMerge::encodedPrecedes(JSONValue(10), JSONValue(9)));
    // The encoded string starts with its quote, 0x22, which comes before the digit 1, 0x31.
    EXPECT_TRUE(SyncMerge::encodedPrecedes(JSONValue("9"), JSONValue(1)));
    // At the third byte a comma, 0x2C, meets a closing bracket, 0x5D, so the longer array comes
    // first and both sides of this comparison are false.
    EXPECT_TRUE(SyncMerge::encodedPrecedes(JSONValue(Array{1}), JSONValue(Array{1, 2})) ==
                (std::string("[1]") < std::string("[1,2]")));
    EXPECT_FALSE(SyncMerge::encodedPrecedes(JSONValue("a"), JSONValue("a")));
    // The letter z is 0x7A and the other text starts with 0xC3, which as a signed char would be
    // negative and come first. It also relies on the encoding writing those bytes raw: a backslash
    // escape, 0x5C, would sort before z.
    EXPECT_TRUE(SyncMerge::encodedPrecedes(JSONValue("z"), JSONValue("\xC3\xA9"))); // unsigned bytes
}

} // namespace
} // namespace nembit
