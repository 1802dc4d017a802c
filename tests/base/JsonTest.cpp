/*
 * Checks the JSON layer from text to typed values and back. Values pass through encode and dump on
 * the way out, and through parse and decode on the way in, with Sample standing for a typical
 * record. Refusals must come as EncodeError or DecodeError, so the tests look at which stage and
 * which type of error as well as at the values. Further tests cover number ranges, exact float
 * text, nesting depth, repeated keys and ISO dates.
 */
#include "base/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace nembit {
namespace {

// The fields cover a parsed id, text, an integer, an optional, a list and a date, so one record
// passes through each kind of conversion; the defaulted comparison takes in all of them.
struct Sample {
    Uuid id;
    std::string title;
    int count = 0;
    std::optional<double> score;
    std::vector<std::string> tags;
    Date createdAt;
    bool operator==(const Sample&) const = default;
};

// The templates in the header find this and from_json by argument-dependent lookup, so both must
// stay in Sample's namespace. The order of the calls is the order of the keys in the text.
void to_json(json::Json& j, const Sample& s) {
    json::put(j, "id", s.id);
    json::put(j, "title", s.title);
    json::put(j, "count", s.count);
    json::putOptional(j, "score", s.score);
    json::put(j, "tags", s.tags);
    json::put(j, "createdAt", s.createdAt);
}

// get throws when a key is missing or null, whereas getOptional gives an empty value for both.
void from_json(const json::Json& j, Sample& s) {
    s.id = json::get<Uuid>(j, "id");
    s.title = json::get<std::string>(j, "title");
    s.count = json::get<int>(j, "count");
    s.score = json::getOptional<double>(j, "score");
    s.tags = json::get<std::vector<std::string>>(j, "tags");
    s.createdAt = json::get<Date>(j, "createdAt");
}

constexpr const char* kId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

TEST(Json, RecordRoundTripsInDeclaredKeyOrderAndLeavesAbsentOptionalsOut) {
    // The empty score must leave no key at all, not a null, and the date goes out as its bare
    // seconds since 2001, 12.5.
    Sample s{*Uuid::parse(kId), "Standup", 3, std::nullopt, {"a", "b"}, Date{12.5}};
    const auto text = json::dump(json::encode(s));
    EXPECT_EQ(text, std::string(R"({"id":")") + kId +
                        R"(","title":"Standup","count":3,"tags":["a","b"],"createdAt":12.5})");
    EXPECT_EQ(json::decode<Sample>(json::parse(text)), s);
}

TEST(Json, DecodingIsStrict) {
    const std::string id = std::string("\"") + kId + "\"";
    // Supplies a valid id and title, so that a case fails only through the fields it adds.
    auto with = [&](const std::string& fields) { return "{\"id\":" + id + ",\"title\":\"t\"," + fields + "}"; };
    // Columns are the case's name, the JSON text and 1 for accepted or 0 for refused. 4294967296
    // is 2^32, which would turn into 0 if it were merely cut down to 32 bits.
    const std::string cases[][3] = {
        {"complete", with(R"("count":3,"tags":[],"createdAt":1)"), "1"},
        {"integer written as 3.0", with(R"("count":3.0,"tags":[],"createdAt":1)"), "1"},
        {"lower-case id", R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","title":"t","count":3,"tags":[],"createdAt":1})", "1"},
        {"null optional", with(R"("count":3,"score":null,"tags":[],"createdAt":1)"), "1"},
        {"unknown key ignored", with(R"("count":3,"tags":[],"createdAt":1,"extra":true)"), "1"},
        {"integer 3.5", with(R"("count":3.5,"tags":[],"createdAt":1)"), "0"},
        {"missing required", with(R"("tags":[],"createdAt":1)"), "0"},
        {"null required", with(R"("count":null,"tags":[],"createdAt":1)"), "0"},
        {"text for number", with(R"("count":"3","tags":[],"createdAt":1)"), "0"},
        {"wrong element type", with(R"("count":3,"tags":[1],"createdAt":1)"), "0"},
        {"bad uuid", R"({"id":"nope","title":"t","count":3,"tags":[],"createdAt":1})", "0"},
        {"integer out of range", with(R"("count":4294967296,"tags":[],"createdAt":1)"), "0"},
        {"not an object", "[1]", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        const bool ok = c[2] == "1";
        if (ok) {
            EXPECT_NO_THROW(json::decode<Sample>(json::parse(c[1])));
        } else {
            EXPECT_THROW(json::decode<Sample>(json::parse(c[1])), json::DecodeError);
        }
    }
}

TEST(Json, ErrorsNameTheKey) {
    try {
        json::decode<Sample>(json::parse(std::string(R"({"id":")") + kId + R"(","title":"t","count":"x","tags":[],"createdAt":1})"));
        // Reached only when decoding did not throw; without it the test would pass with no error
        // to inspect.
        FAIL();
    } catch (const json::DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("\"count\""), std::string::npos) << e.what();
    }
}

// JSON has no notation for NaN or infinity. Each step repairs the previous bad field before
// breaking the next, so every throw has a single cause.
TEST(Json, NonFiniteNumbersAndBrokenTextDoNotEncode) {
    Sample s{*Uuid::parse(kId), "t", 1, std::nan(""), {}, Date{0}};
    EXPECT_THROW(json::encode(s), json::EncodeError);
    s.score = std::nullopt;
    s.createdAt = Date{INFINITY};
    EXPECT_THROW(json::encode(s), json::EncodeError);
    s.createdAt = Date{0};
    s.title = "\xff\xfe";
    // The bytes FF FE are not valid UTF-8. Encoding and dumping are checked together, so either
    // may be the one that throws.
    EXPECT_THROW(json::dump(json::encode(s)), json::EncodeError);
    EXPECT_THROW(json::parse("{not json"), json::DecodeError);
}

// The limits are uneven: -2^63 fits an int64 but 2^63 does not, and the second case is the largest
// double below 2^63. A float accepts text that rounds to its largest value and refuses text that
// rounds past it.
TEST(Json, NumbersOutOfTheirTypesRangeAreRefusedWhenRead) {
    struct Case {
        const char* text;
        bool int64Reads, int32Reads, floatReads, doubleReads;
    } cases[] = {
        {"9.223372036854775808e18", false, false, true, true}, // 2^63, one past the largest int64
        {"9.2233720368547748e18", true, false, true, true},
        {"-9.223372036854775808e18", true, false, true, true},
        {"2147483648.0", true, false, true, true},
        {"2147483647.0", true, true, true, true},
        {"3.4e38", false, false, true, true},
        {"3.4028235e38", false, false, true, true}, // the largest float, as it is written
        {"3.40282357e38", false, false, false, true}, // rounds to infinity as a float
        {"1e39", false, false, false, true}, // beyond single precision
        {"-1e39", false, false, false, true},
        {"1e400", false, false, false, false}, // beyond double precision
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto reads = [&](auto decodeAs) {
            try {
                // Parsing is inside the try as well, so a number refused there, before any type is
                // involved, also counts as not read.
                decodeAs(json::parse(c.text));
                return true;
            } catch (const json::DecodeError&) {
                return false;
            }
        };
        EXPECT_EQ(reads([](const json::Json& j) { return json::decode<std::int64_t>(j); }), c.int64Reads);
        EXPECT_EQ(reads([](const json::Json& j) { return json::decode<std::int32_t>(j); }), c.int32Reads);
        EXPECT_EQ(reads([](const json::Json& j) { return json::decode<float>(j); }), c.floatReads);
        EXPECT_EQ(reads([](const json::Json& j) { return json::decode<double>(j); }), c.doubleReads);
    }
}

TEST(Json, SinglePrecisionIsWrittenAsItsShortestText) {
    // The float nearest 0.12 is about 0.1199999973 as a double, so writing it by way of double
    // would give a long text instead of 0.12.
    EXPECT_EQ(json::dump(json::encode(std::vector<float>{0.12f, 0.5f, 1e-7f, 3.4028235e38f, -0.3f, 1.f})),
              "[0.12,0.5,1e-07,3.4028235e+38,-0.3,1.0]");
    // Every text reads back as the very same float.
    std::uint32_t bits = 0x9E3779B9u;
    for (int i = 0; i < 20000; ++i) {
        // Unsigned arithmetic wraps at 2^32, so this walks through scattered bit patterns, the
        // same ones on every run.
        bits = bits * 1664525u + 1013904223u;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // Some patterns are NaN or infinity, which encode refuses.
        if (!std::isfinite(value)) continue;
        const std::string text = json::dump(json::encode(value));
        const float back = json::decode<float>(json::parse(text));
        // Compares bytes because == would take -0 and 0 for equal.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    }
}

// The limit itself is still accepted and one level more is refused; arrays inside an object are
// held to it too.
TEST(Json, NestingDeeperThanAnyFileIsRefusedAtRead) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_NO_THROW(json::parse(nested(json::kMaxNesting)));
    EXPECT_THROW(json::parse(nested(json::kMaxNesting + 1)), json::DecodeError);
    EXPECT_THROW(json::parse("{\"a\":" + nested(5000) + "}"), json::DecodeError);
    // Brackets inside texts do not count.
    EXPECT_NO_THROW(json::parse("[\"" + std::string(5000, '[') + "\\\"\"]"));
}

TEST(Json, OutsideTextIsReadWithoutRecursionOrQuadraticWork) {
    // A reply nested far beyond the limit, on a thread's stack: refused with
    // the sentence, the parser's account kept for the log.
    const std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"choices\":1}";
    std::string sentence;
    std::string detail;
    // The lambda catches the error itself, as an exception leaving a thread would end the program.
    // Its texts are copied out and read only after the join.
    std::thread([&] {
        try {
            json::parse(deep);
        } catch (const json::DecodeError& e) {
            sentence = e.what();
            detail = e.detail();
        }
    }).join();
    EXPECT_EQ(sentence, "The data is nested too deeply to be read.");
    EXPECT_FALSE(detail.empty());

    // Text that is not JSON: a plain sentence; the library's wording stays in the detail.
    try {
        json::parse("{\"a\": x}");
        ADD_FAILURE();
    } catch (const json::DecodeError& e) {
        EXPECT_STREQ(e.what(), "The data is not valid JSON.");
        EXPECT_NE(e.detail().find("parse error"), std::string::npos) << e.detail();
    }
    EXPECT_THROW(json::parse("[1] 2"), json::DecodeError);
    EXPECT_THROW(json::parse(""), json::DecodeError);

    // Many keys keep their order; a repeated key keeps its first place and its
    // last value, in small objects and in large ones alike.
    const json::Json small = json::parse(R"({"b":1,"a":2,"b":3})");
    EXPECT_EQ(small.dump(), R"({"b":3,"a":2})");
    std::string text = "{";
    constexpr int kKeys = 20000;
    // Keys run downwards from k19999 to k0, so neither sorting by name nor by number would give
    // the expected order.
    for (int i = kKeys - 1; i >= 0; --i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    // Repeats k7 with a value of another type; the member count must stay at 20000.
    text += "\"k7\":[true,{\"in\":null}]}";
    const json::Json big = json::parse(text);
    ASSERT_EQ(big.size(), std::size_t(kKeys));
    const auto& members = big.get_ref<const json::Json::object_t&>();
    EXPECT_EQ(members.begin()->first, "k" + std::to_string(kKeys - 1));
    // k7 was the 19993rd key added, so its index is 19999 - 7 = 19992. Adding to the iterator
    // needs an object type with random access.
    EXPECT_EQ((members.begin() + (kKeys - 1 - 7))->first, "k7");
    EXPECT_EQ(big["k7"].dump(), R"([true,{"in":null}])");
    EXPECT_EQ(big["k12345"], 12345);
}

TEST(Json, IsoDatesRefuseFractionsUnlessAllowed) {
    json::Json j = json::Json::object();
    // Writing drops the .7 instead of rounding up, so the date reads back as 1781578495.0.
    json::putIsoDate(j, "at", Date::fromUnixSeconds(1781578495.7));
    EXPECT_EQ(j["at"], "2026-06-16T02:54:55Z");
    EXPECT_DOUBLE_EQ(json::getIsoDate(j, "at").unixSeconds(), 1781578495.0);
    j["at"] = "2026-06-16T02:54:55.5Z";
    EXPECT_THROW(json::getIsoDate(j, "at"), json::DecodeError);
    // The third argument allows a fraction; without it the same text was refused just above.
    EXPECT_DOUBLE_EQ(json::getIsoDate(j, "at", true).unixSeconds(), 1781578495.5);
    EXPECT_FALSE(json::getOptionalIsoDate(j, "missing"));
}

} // namespace
} // namespace nembit
