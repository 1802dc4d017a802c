/*
 * Checks the JSON layer of sync: text to JSONValue and back, dates as ISO 8601 text, and records
 * turned into JSON objects and read back. The written bytes are compared exactly, because equal
 * values must give equal text on every device. Other tests cover the edges: numbers and strings
 * that JSON cannot hold, integers too large for a double, and nesting deep enough to exhaust a
 * stack.
 */
#include "base/Json.h"
#include "library/ActionItem.h"
#include "library/sync/SyncCoding.h"
#include "library/sync/SyncJsonBridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <unordered_set>

namespace nembit {
namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

TEST(SyncCoding, DatesInBothFormsAndNothingElse) {
    const Date date = *parseISO8601Date("2025-03-14T09:26:53.589Z");
    EXPECT_EQ(SyncCoding::dateString(date), "2025-03-14T09:26:53.589Z");
    // Adds one millisecond and goes through text again. The step from .589 to .590 would be lost
    // if the fraction were cut off instead of rounded when the seconds are held in a double.
    EXPECT_EQ(SyncCoding::dateString(*parseISO8601Date(SyncCoding::dateString(date.adding(0.001)))),
              "2025-03-14T09:26:53.590Z");
    // A date without a fraction is accepted, but it is written back with three digits.
    EXPECT_EQ(SyncCoding::dateString(*parseISO8601Date("2025-03-14T09:26:53Z")), "2025-03-14T09:26:53.000Z");
    EXPECT_FALSE(parseISO8601Date("2025-03-14"));
    try {
        SyncCoding::decodeDate(JSONValue("2025-03-14"));
        ADD_FAILURE();
    } catch (const SyncCoding::DecodeError& e) {
        EXPECT_STREQ(e.what(), "Not an ISO 8601 date: 2025-03-14");
    }
}

TEST(SyncCoding, ReadsEachCaseAndKeyOrderDoesNotMatter) {
    const JSONValue array = SyncCoding::decode(R"([true, 1, "1", null])");
    EXPECT_EQ(array, JSONValue(Array{true, 1, "1", JSONValue()}));
    // Equality alone would not show how each value was stored, so the case is checked too: true
    // must not be read as the number 1.
    EXPECT_EQ(array.array()->at(0).which(), JSONValue::Case::boolean);
    EXPECT_EQ(array.array()->at(1).which(), JSONValue::Case::number);

    const JSONValue a = SyncCoding::decode(R"({"b":[1,{"y":2,"x":1}],"a":"t"})");
    const JSONValue b = SyncCoding::decode(R"({"a":"t","b":[1.0,{"x":1,"y":2}]})");
    EXPECT_EQ(a, b);
    // The two texts differ in key order and in 1 against 1.0. Equal values must have equal hashes,
    // or the set in the next check would keep both.
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_EQ(std::unordered_set<JSONValue>({a, b}).size(), 1u);
    // Order matters in arrays, though not among object keys.
    EXPECT_NE(a, SyncCoding::decode(R"({"a":"t","b":[{"x":1,"y":2},1]})"));
    EXPECT_NE(JSONValue(1), JSONValue(true));
    EXPECT_NE(JSONValue("1"), JSONValue(1));

    for (const char* bad : {"", "{", "[1,]", "{\"a\":1} x", "1e400", "nul"})
        EXPECT_THROW(SyncCoding::decode(bad), SyncCoding::DecodeError) << bad;
}

// Every device must write the same bytes: these are fixed.
TEST(SyncCoding, OneWriterWithFixedBytes) {
    // The keys are listed out of order on purpose. The writer sorts them by byte, so "Alpha" comes
    // before "a", and the key that starts with byte C3 comes last.
    const JSONValue value(Object{
        {"zeta", Array{1, -2, 0.5, 1e21, 9007199254740992.0, 9007199254740994.0, -0.0, 0.1, 1.0 / 3}},
        {"Alpha", "quote \" slash \\ / tab \t nl \n bell \x07 del \x7f"},
        {"\xC3\xA9t\xC3\xA9", true},
        {"a", JSONValue()},
        {"b", Object{{"y", false}, {"x", Array{}}}},
    });
    EXPECT_EQ(SyncCoding::encode(value),
              R"({"Alpha":"quote \" slash \\ / tab \t nl \n bell \u0007 del )"
              "\x7f"
              R"(","a":null,"b":{"x":[],"y":false},"zeta":[1,-2,0.5,1e+21,9007199254740992,9007199254740994,0,0.1,0.3333333333333333],)"
              "\"\xC3\xA9t\xC3\xA9\":true}");
    // Shortest round-trip text for every number.
    for (const double n : {0.1, 1.0 / 3, 123456.789, 1e-7, 5e-324, 1.7976931348623157e308, 48000.0, 1e300})
        EXPECT_EQ(*SyncCoding::decode(SyncCoding::encode(JSONValue(n))).number(), n);
}

TEST(SyncCoding, WhatJsonCannotExpressIsAnError) {
    for (const double n : {NAN, INFINITY, -INFINITY})
        EXPECT_THROW(SyncCoding::encode(JSONValue(Array{1, n})), SyncCoding::EncodeError);
    // The byte FF can never occur in UTF-8, so the string has no JSON form.
    EXPECT_THROW(SyncCoding::encode(JSONValue("\xff")), SyncCoding::EncodeError);
}

// A value nested `depth` arrays deep, built without copies.
JSONValue nestedArrays(int depth) {
    JSONValue v = 1;
    for (int i = 0; i < depth; ++i) {
        Array a;
        // The inner value is moved in with push_back. An initializer list would copy it at each
        // level, which makes the work grow with the square of the depth.
        a.push_back(std::move(v));
        v = JSONValue(std::move(a));
    }
    return v;
}

TEST(SyncCoding, NestingIsBoundedWhenReadWrittenAndTakenApart) {
    // Another device's document nested far too deep is refused, on a thread's stack too.
    std::string refused;
    // The reader runs on a second thread to show that it also copes with that thread's stack. The
    // message is caught inside, because an exception leaving a thread ends the program, and join()
    // comes before the string is read.
    std::thread([&] {
        try {
            SyncCoding::decode("{\"a\":" + std::string(10000, '[') + std::string(10000, ']') + "}");
        } catch (const SyncCoding::DecodeError& e) {
            refused = e.what();
        }
    }).join();
    EXPECT_EQ(refused, "The data is not valid JSON: It is nested too deeply.");

    // At the limit a document reads and writes back the same.
    const std::string atLimit = std::string(json::kMaxNesting, '[') + std::string(json::kMaxNesting, ']');
    // The limit is inclusive: exactly kMaxNesting arrays are still accepted, by the reader and by
    // the writer.
    EXPECT_EQ(SyncCoding::encode(SyncCoding::decode(atLimit)), atLimit);

    // A value made deeper in memory is refused by the writer and destroyed
    // without recursion, also inside an object and on a small stack.
    std::string written;
    std::thread([&] {
        // Building in memory has no depth limit, so the writer needs a check of its own.
        JSONValue deep = nestedArrays(200000);
        try {
            SyncCoding::encode(deep);
        } catch (const SyncCoding::EncodeError& e) {
            written = e.what();
        }
        // The deep value is moved under an object key, and then the holder is overwritten. That
        // destroys 200000 levels while still on this thread, where one call per level could run
        // out of stack.
        JSONValue holder = Object{{"inner", 2}};
        (*holder.object())["deep"] = std::move(deep);
        holder = JSONValue(3);
    }).join();
    EXPECT_EQ(written, "A value nested deeper than sync reads cannot be written as JSON.");
}

TEST(SyncCoding, IntegersBeyond2To53AreNotKeptExactly) {
    // The text is 2 to the power 53 plus one. The nearest doubles are one below and one above it,
    // and the tie goes to the even one, 9007199254740992.
    const JSONValue big = SyncCoding::decode("9007199254740993");
    EXPECT_EQ(SyncCoding::encode(big), "9007199254740992");
}

TEST(SyncCoding, RecordsPassThroughWithSyncDatesAndExactIntegers) {
    ActionItem item{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Send notes", std::string("Ana"), {}, false,
                    *parseISO8601Date("2025-03-14T09:26:53.589Z"), {}, {}};
    const Object object = SyncCoding::jsonObject(item);
    EXPECT_EQ(object.at("updatedAt"), JSONValue("2025-03-14T09:26:53.589Z"));
    EXPECT_EQ(object.count("dueDate"), 0u); // absent optionals are left out
    EXPECT_EQ(SyncCoding::decodeRecord<ActionItem>(object), item);

    Object bad = object;
    bad["updatedAt"] = "2025-03-14";
    try {
        SyncCoding::decodeRecord<ActionItem>(bad);
        ADD_FAILURE();
    } catch (const json::DecodeError& e) {
        // The date error arrives as json::DecodeError with its text inside a longer message, hence
        // the search instead of an exact match.
        EXPECT_NE(std::string(e.what()).find("Not an ISO 8601 date: 2025-03-14"), std::string::npos) << e.what();
    }
    // A finer fraction from another device reads as the millisecond it writes back as.
    Object finer = object;
    // The fraction .5888 rounds to .589, the time the item already has, so both records compare
    // equal.
    finer["updatedAt"] = "2025-03-14T09:26:53.5888Z";
    EXPECT_EQ(SyncCoding::decodeRecord<ActionItem>(finer), item);
    // Outside sync, the same record keeps its own date form.
    EXPECT_TRUE(json::encode(item)["updatedAt"].is_number());
}

} // namespace
} // namespace nembit
