/*
 * Checks the conversion between Unix time and seconds since 2001, the text forms of a date, and
 * strict parsing. Parsing runs from a table in which an empty expected value means the text must
 * be refused.
 */
#include "base/Date.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(Date, ReferenceDateIsTheStartOf2001) {
    EXPECT_EQ(iso8601::format(Date{0}), "2001-01-01T00:00:00Z");
    // From 1970 to 2001 there are 11323 days, times 86400 is 978307200.
    EXPECT_DOUBLE_EQ(Date::fromUnixSeconds(978307200.0).secondsSinceReferenceDate, 0);
}

TEST(Date, FormatsWholeSecondsAndMilliseconds) {
    // The fraction .1239 is dropped in the whole-second form but rounded to .124 in milliseconds.
    const Date d = Date::fromUnixSeconds(1781578495.1239);
    EXPECT_EQ(iso8601::format(d), "2026-06-16T02:54:55Z");
    EXPECT_EQ(iso8601::formatMillis(d), "2026-06-16T02:54:55.124Z");
    // Rounding to the millisecond carries into the next second.
    EXPECT_EQ(iso8601::formatMillis(Date::fromUnixSeconds(1781578495.9996)), "2026-06-16T02:54:56.000Z");
    // Before 1970 the fraction still counts forward from the whole second.
    EXPECT_EQ(iso8601::format(Date::fromUnixSeconds(-0.5)), "1969-12-31T23:59:59Z");
    EXPECT_EQ(fileTimeStamp(d), "20260616-025455");
}

struct ParseCase {
    const char* text;
    bool allowFraction;
    std::optional<double> unix;
};

// Offsets are taken off to reach UTC: 04:54:55+02:00 and 23:54:55-03:00 the day before are both
// 02:54:55Z.
TEST(Date, ParsesInternetDateTimesStrictly) {
    const ParseCase cases[] = {
        {"2026-06-16T02:54:55Z", false, 1781578495.0},
        {"2026-06-16T04:54:55+02:00", false, 1781578495.0},
        {"2026-06-15T23:54:55-03:00", false, 1781578495.0},
        {"2026-06-16T02:54:55.250Z", true, 1781578495.25},
        {"2026-06-16T02:54:55.250Z", false, std::nullopt}, // fraction refused
        {"2026-06-16T02:54:55", false, std::nullopt},      // no zone
        {"2026-02-30T00:00:00Z", false, std::nullopt},     // no such day
        {"2026-06-16 02:54:55Z", false, std::nullopt},
        {"2026-06-16T02:54:55Zjunk", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = iso8601::parse(c.text, c.allowFraction);
        // Ends the test on a mismatch, so whenever parsed is set below, c.unix has a value too.
        ASSERT_EQ(parsed.has_value(), c.unix.has_value());
        if (parsed) {
            EXPECT_NEAR(parsed->unixSeconds(), *c.unix, 1e-6);
        }
    }
}

} // namespace
} // namespace nembit
