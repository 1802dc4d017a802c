/*
 * Checks SyncDocument, which wraps a record's JSON object with a version, its time, and maps of
 * times for changed keys and for removed and added elements. Encoding must give the same bytes
 * each time, and decoding must give back what was encoded, apart from empty inner maps. Decoding
 * is strict about the version, the time and the value, and throws an error that tells the failures
 * apart. It is lenient about the maps of times, where unreadable entries are dropped.
 */
#include "library/ActionItem.h"
#include "library/sync/SyncCoding.h"
#include "library/sync/SyncDocument.h"
#include "library/sync/SyncJsonBridge.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nembit {
namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;
using Failure = SyncDocument::Failure;

// The result of parsing is used unchecked, so the text must be a valid ISO 8601 date with a time.
Date at(const char* text) { return *parseISO8601Date(text); }

// One removed list has an entry and the other, "highlights", is empty. The two behave differently
// in a round trip, and several tests depend on that.
SyncDocument sample() {
    SyncDocument d;
    d.updatedAt = at("2025-03-14T09:26:53.589Z");
    d.value = Object{{"title", "Call"}, {"sampleRate", 48000}, {"actionItems", Array{Object{{"id", "a"}}}}};
    d.stamps = {{"title", at("2025-03-14T09:00:00.001Z")}};
    d.removed = {{"actionItems", {{"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", at("2025-03-14T09:10:00Z")}}},
                 {"highlights", {}}};
    return d;
}

TEST(SyncDocument, EncodesToFixedBytes) {
    SyncDocument d = sample();
    // Keys come out sorted at every level, whatever order sample() gave them in. The empty
    // "highlights" map is written as {}.
    const std::string expected =
        R"({"removed":{"actionItems":{"e621e1f8-c36c-495a-93fc-0c247a3e6e5f":"2025-03-14T09:10:00.000Z"},"highlights":{}},)"
        R"("stamps":{"title":"2025-03-14T09:00:00.001Z"},"updatedAt":"2025-03-14T09:26:53.589Z","v":1,)"
        R"("value":{"actionItems":[{"id":"a"}],"sampleRate":48000,"title":"Call"}})";
    EXPECT_EQ(d.encoded(), expected);
    // Encoding twice gives the same text, so the call leaves the document unchanged.
    EXPECT_EQ(d.encoded(), d.encoded());
    // An addition map that is empty everywhere leaves "added" out; a real one comes first.
    d.added = {{"customWords", {}}};
    EXPECT_EQ(d.encoded(), expected);
    // Only lists with entries are written under "added", so "other" does not appear. This differs
    // from "removed", where empty lists are kept.
    d.added = {{"customWords", {{"Nembit", at("2025-03-14T09:00:00Z")}}}, {"other", {}}};
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this prefix.
    EXPECT_EQ(d.encoded().rfind(R"({"added":{"customWords":{"Nembit":"2025-03-14T09:00:00.000Z"}},"removed")", 0), 0u);
    // A default document still writes "removed" and "stamps" as empty objects, and only "added" is
    // left out.
    EXPECT_EQ(SyncDocument{}.encoded().rfind(R"({"removed":{},"stamps":{},"updatedAt")", 0), 0u);
}

TEST(SyncDocument, AnEncodeThatFailsIsAnErrorNeverEmptyBytes) {
    SyncDocument d = sample();
    d.value["duration"] = NAN;
    EXPECT_THROW(d.encoded(), SyncCoding::EncodeError);
    // Replaces the NaN, so this failure comes from the string alone, whose bytes are not valid
    // UTF-8.
    d.value["duration"] = "\xff\xfe";
    EXPECT_THROW(d.encoded(), SyncCoding::EncodeError);
}

TEST(SyncDocument, RoundTripsAndKeepsIntegers) {
    SyncDocument d = sample();
    d.added = {{"customWords", {{"Nembit", at("2025-03-14T09:00:00Z")}}}};
    SyncDocument back = SyncDocument::decode(d.encoded());
    // The encoder writes "highlights" as {}, but the decoder drops a list without entries, so the
    // expected document must lose it too.
    d.removed.erase("highlights"); // an empty inner map is not read back
    EXPECT_EQ(back, d);
    EXPECT_EQ(SyncCoding::encode(back.value.at("sampleRate")), "48000");
}

// Another device may write more digits than the millisecond this one keeps.
TEST(SyncDocument, DatesFinerThanAMillisecondReadAsTheyWriteBack) {
    // Each time here has more than three decimals and is rounded on reading, not only on writing.
    // If the finer value were kept in memory, two stamps could compare one way now and another way
    // after being stored.
    const SyncDocument first = SyncDocument::decode(
        R"({"v":1,"updatedAt":"2025-03-14T09:26:53.0009Z","value":{},)"
        R"("stamps":{"a":"2025-03-14T09:26:53.0004Z","b":"2025-03-14T09:26:53.0001Z","c":"2025-03-14T09:26:59.9996Z"},)"
        R"("removed":{"x":{"id1":"2025-03-14T09:26:53.00051Z"}},"added":{"y":{"w":"2025-03-14T09:26:53.12345678Z"}}})");
    const SyncDocument again = SyncDocument::decode(first.encoded());
    EXPECT_EQ(again, first);
    EXPECT_EQ(again.encoded(), first.encoded());
    // 53.0009 rounds up to 53.001. Cutting off the digits would give 53.000.
    EXPECT_EQ(first.updatedAt, at("2025-03-14T09:26:53.001Z"));
    // 59.9996 rounds up to a full 60 seconds, so the carry has to reach the minute.
    EXPECT_EQ(first.stamps.at("c"), at("2025-03-14T09:27:00.000Z"));
    EXPECT_EQ(first.added.at("y").at("w"), at("2025-03-14T09:26:53.123Z"));
    // Stamps under a millisecond apart tie as they are stored, before and after a round trip.
    EXPECT_EQ(first.stamps.at("a"), first.stamps.at("b"));
    // .0004 and .0001 both become .000, so neither stamp wins over the other, before or after
    // storing.
    EXPECT_EQ(again.stamps.at("a"), again.stamps.at("b"));
}

TEST(SyncDocument, DecodeChecksInOrder) {
    // The checks run from the outside in: first that the text is an object, then the version, then
    // the required fields. {"v":2.9} lacks both required fields and still reports the version. The
    // reported version drops the fraction towards zero, so 2.9 gives 2 and -3.5 gives -3. A
    // missing or non-numeric version gives 0, and 1e12 is reported as -1.
    const struct {
        const char* json;
        Failure failure;
        std::int64_t version;
    } cases[] = {
        {"[]", Failure::notAnObject, 0},
        {"\"v\"", Failure::notAnObject, 0},
        {"{}", Failure::unsupportedVersion, 0},
        {R"({"updatedAt":"2025-03-14T09:26:53Z","value":{}})", Failure::unsupportedVersion, 0},
        {R"({"v":"1","updatedAt":"2025-03-14T09:26:53Z","value":{}})", Failure::unsupportedVersion, 0},
        {R"({"v":2,"updatedAt":"2025-03-14T09:26:53Z","value":{}})", Failure::unsupportedVersion, 2},
        {R"({"v":2.9})", Failure::unsupportedVersion, 2},
        {R"({"v":-3.5})", Failure::unsupportedVersion, -3},
        {R"({"v":1e12})", Failure::unsupportedVersion, -1},
        {R"({"v":1,"value":{}})", Failure::malformed, 0},
        {R"({"v":1,"updatedAt":"2025-03-14","value":{}})", Failure::malformed, 0},
        {R"({"v":1,"updatedAt":5,"value":{}})", Failure::malformed, 0},
        {R"({"v":1,"updatedAt":"2025-03-14T09:26:53Z","value":[]})", Failure::malformed, 0},
        {R"({"v":1,"updatedAt":"2025-03-14T09:26:53Z"})", Failure::malformed, 0},
    };
    for (const auto& c : cases) {
        try {
            SyncDocument::decode(c.json);
            ADD_FAILURE() << c.json;
        } catch (const SyncDocument::Error& e) {
            EXPECT_EQ(e, SyncDocument::Error(c.failure, c.version)) << c.json;
        }
    }
    // Text that is not JSON at all fails earlier, with the coding error and not the document's
    // own.
    EXPECT_THROW(SyncDocument::decode("{"), SyncCoding::DecodeError);
}

TEST(SyncDocument, DecodeSkipsWhatItCannotRead) {
    // The version 1.0 counts as 1, and the unknown key "extra" is ignored.
    const SyncDocument d = SyncDocument::decode(
        R"({"v":1.0,"updatedAt":"2025-03-14T09:26:53Z","value":{"a":1},"extra":true,)"
        R"("stamps":{"a":"2025-03-14T09:26:53.5Z","b":5,"c":"soon"},)"
        R"("removed":{"x":{"id1":"2025-03-14T09:26:53Z","id2":7},"y":3,"z":{"id3":null}},"added":[]})");
    EXPECT_EQ(d.value, (Object{{"a", 1}}));
    EXPECT_EQ(d.stamps, (SyncDocument::Times{{"a", at("2025-03-14T09:26:53.5Z")}}));
    // From "x" only id2 is dropped. "y" is not a map, and "z" loses its single entry, so both
    // lists disappear.
    EXPECT_EQ(d.removed, (SyncDocument::ListTimes{{"x", {{"id1", at("2025-03-14T09:26:53Z")}}}}));
    EXPECT_TRUE(d.added.empty());
    // All three maps may be missing, and they then read as empty.
    const SyncDocument bare = SyncDocument::decode(R"({"v":1,"updatedAt":"2025-03-14T09:26:53Z","value":{}})");
    EXPECT_TRUE(bare.stamps.empty() && bare.removed.empty() && bare.added.empty());
}

TEST(SyncDocument, AnIntegerFieldSurvivesRecordJsonAndDocument) {
    ActionItem item{Uuid::random(), "x", {}, {}, false, {}, {}, {}};
    SyncDocument d;
    d.value = SyncCoding::jsonObject(item);
    // Adds a key that ActionItem does not have. It has to survive the document, and reading the
    // record back must ignore it.
    d.value["sampleRate"] = 48000;
    const SyncDocument back = SyncDocument::decode(d.encoded());
    EXPECT_EQ(*back.value.at("sampleRate").number(), 48000.0);
    EXPECT_EQ(SyncCoding::decodeRecord<ActionItem>(back.value), item);
}

} // namespace
} // namespace nembit
