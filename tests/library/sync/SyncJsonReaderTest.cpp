/*
 * Checks SyncJsonReader against the general-purpose JSON parser instead of against expected values
 * written by hand. Each text goes through both: they must either both refuse it or read equal
 * values. The texts are a fixed list of grammar corners and then thousands of copies of one
 * document, each damaged at a single place. Deep nesting is tested separately, against the exact
 * error message.
 */
#include "library/sync/SyncJsonReader.h"

#include "base/Json.h"
#include "library/sync/SyncCoding.h"
#include "library/sync/SyncJsonBridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace nembit {
namespace {

// Strings, booleans and null hold no number and fall through to true, as do empty arrays and
// objects. One infinity or NaN at any depth makes the whole value false.
bool allFinite(const JSONValue& v) {
    if (const auto* n = v.number()) return std::isfinite(*n);
    if (const auto* a = v.array())
        for (const auto& e : *a)
            if (!allFinite(e)) return false;
    if (const auto* o = v.object())
        for (const auto& [k, e] : *o)
            if (!allFinite(e)) return false;
    return true;
}

// What the strict general-purpose parser makes of the text, read as sync
// reads numbers: a number too large for a double is refused.
std::optional<JSONValue> oracle(const std::string& text) {
    try {
        JSONValue v = SyncJsonBridge::fromJson(json::parse(text));
        // An infinity counts as refused, so that a text such as 1e400 gives nothing on this side
        // whether the parser throws or hands back an infinite number.
        if (!allFinite(v)) return std::nullopt;
        return v;
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

// Only the reader's own error is turned into nothing. An exception of another kind passes through
// and fails the test.
std::optional<JSONValue> readOrNothing(const std::string& text) {
    try {
        return SyncJsonReader::read(text);
    } catch (const SyncCoding::DecodeError&) {
        return std::nullopt;
    }
}

void expectSameAsOracle(const std::string& text) {
    const auto expected = oracle(text);
    const auto read = readOrNothing(text);
    // An optional keeps a refused text apart from the text null, which is read as a value. The
    // brackets in the message make texts of white space visible. A failure here leaves only this
    // function, so callers that loop must check for it themselves.
    ASSERT_EQ(read.has_value(), expected.has_value()) << "[" << text << "]";
    if (expected) {
        EXPECT_EQ(*read, *expected) << "[" << text << "]";
    }
}

// Every corner of the grammar reads exactly as the strict general-purpose
// parser reads it: the same values accepted, the same texts refused.
TEST(SyncJsonReader, ReadsAndRefusesWhatTheStrictParserDoes) {
    // The list pairs texts that are nearly alike but must be treated differently, such as a full
    // surrogate pair and half of one, or a byte order mark at the start and one after a space.
    // Texts with a zero byte are built with an explicit length, because a plain literal would end
    // at that byte.
    const std::vector<std::string> texts = {
        // Values and white space.
        "true", "false", "null", " \t\r\n 1 \n", "\"\"", "[]", "{}", "[ ]", "{ }", "[[[]]]",
        R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", R"({"b":1,"a":2})", R"({"a":1,"a":2})",
        R"({"a":{"x":1},"a":[2]})", R"({"":0})",
        // Numbers.
        "0", "-0", "1", "-1", "10", "0.5", "-0.5", "1e5", "1E5", "1e+5", "1e-5", "1.5e3", "123456789012345678901234567890",
        "9007199254740993", "18446744073709551615", "18446744073709551616", "-9223372036854775809", "5e-324",
        "1.7976931348623157e308", "1e308", "2e308", "-2e308", "1e400", "1e-400", "-1e-400", "0.0000001",
        "0e999999", "0.000e99999", "1e99999999999999999999", "1e-99999999999999999999", "01", "-01", "00",
        "1.", ".5", "-", "+1", "1e", "1e+", "1.e5", "0x10", "Infinity", "NaN", "-Infinity", "1 2",
        // Strings and escapes.
        R"("plain")", R"("\"\\\/\b\f\n\r\t")", R"("\u0041\u00e9\u20AC")", R"("\ud83d\ude00")", R"("\u0000")",
        R"("\ud83d")", R"("\ude00")", R"("\ud83dx")", R"("\ud83d\u0041")", R"("\x")", R"("\u12")", R"("\u12G4")",
        "\"tab\there\"", "\"nl\nhere\"", "\"\x01\"", "\"unclosed", "\"\xC3\xA9t\xC3\xA9\"", "\"\xE2\x82\xAC\"",
        "\"\xF0\x9F\x98\x80\"", "\"\xC3\"", "\"\xC0\xAF\"", "\"\xE0\x80\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"",
        "\"\xFF\"", "\"\x80\"", "\"\xF0\x9F\x98\"",
        // Byte order marks and structure.
        "\xEF\xBB\xBF{}", "\xEF\xBB{}", " \xEF\xBB\xBF{}", "", " ", "{", "}", "[", "]", "[1,]", "[,1]", "[1 2]",
        R"({"a"})", R"({"a":})", R"({"a" 1})", R"({a:1})", R"({"a":1,})", R"({,"a":1})", R"({"a":1 "b":2})",
        "{'a':1}", "[1]]", "{} {}", "nul", "tru", "truex", "[true false]", std::string("[1,\0]", 5),
        std::string("\0", 1),
    };
    for (const auto& text : texts) expectSameAsOracle(text);
}

// Documents broken at random places (a byte dropped, changed or doubled) are
// refused or read exactly as the strict parser reads them.
TEST(SyncJsonReader, DamagedDocumentsReadAsTheStrictParserReadsThem) {
    // Holds escapes, surrogate pairs, raw UTF-8, fractions, an exponent, a very long integer and
    // empty containers, so random damage can hit each of them.
    const std::string document =
        R"({"actionItems":[{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","task":"Send \"notes\"","isCompleted":false,)"
        R"("updatedAt":"2025-03-14T09:26:53.589Z"}],"duration":3601.25,"title":"Caf\u00e9 \ud83d\ude00 kickoff",)"
        R"("words":[{"start":0,"end":0.48,"word":"Hello"},{"start":0.5,"end":1e-3,"word":"\u00e9t\u00e9"}],)"
        "\"notes\":\"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\",\"empty\":{},\"list\":[[],[null,true,-0,12345678901234567890]]}";
    // The undamaged document comes first, so a basic disagreement shows up before any damage is
    // involved.
    expectSameAsOracle(document);
    // The fixed seed repeats the same damage on every run, so a failure can be reproduced. Taking
    // remainders of the raw output keeps it the same across standard libraries too, which the
    // library's distributions do not promise.
    std::mt19937 random(7);
    // Mostly characters that mean something in JSON, so that a swap often gives text that is
    // almost valid. The last bytes break or form UTF-8 sequences.
    const std::string bytes = "{}[]\",:.-+0123456789eE\\u tfnrbx\xC3\xA9\xFF";
    for (int i = 0; i < 4000; ++i) {
        std::string damaged = document;
        const std::size_t at = random() % damaged.size();
        switch (random() % 3) {
        case 0: damaged.erase(at, 1); break;
        case 1: damaged[at] = bytes[random() % bytes.size()]; break;
        default: damaged.insert(at, 1, damaged[at]); break;
        }
        expectSameAsOracle(damaged);
        // The check inside the helper cannot end this loop. Without this line one fault could be
        // reported thousands of times.
        if (HasFailure()) return;
    }
}

TEST(SyncJsonReader, RefusesDeepNestingWithoutRecursing) {
    const std::string atLimit = std::string(json::kMaxNesting, '[') + std::string(json::kMaxNesting, ']');
    // The depth limit itself is still accepted, so the refusal below is due to going past it.
    EXPECT_NO_THROW(SyncJsonReader::read(atLimit));
    // The brackets are balanced and the text is valid JSON, so depth is the only reason to refuse
    // it. A reader that called itself for each level could run out of stack here before it
    // reported anything.
    const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    try {
        SyncJsonReader::read(deep);
        ADD_FAILURE() << "read a document nested far too deep";
    } catch (const SyncCoding::DecodeError& e) {
        EXPECT_STREQ(e.what(), "The data is not valid JSON: It is nested too deeply.");
    }
}

} // namespace
} // namespace nembit
