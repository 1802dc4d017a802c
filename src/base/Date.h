#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// A point in time as seconds since 2001-01-01 00:00:00 UTC, the form the
// recording index stores.
struct Date {
    double secondsSinceReferenceDate = 0;

    // Seconds between the Unix epoch and 2001-01-01.
    static constexpr double kReferenceOffset = 978307200.0;

    static Date fromUnixSeconds(double unix) { return Date{unix - kReferenceOffset}; }
    double unixSeconds() const { return secondsSinceReferenceDate + kReferenceOffset; }
    Date adding(double seconds) const { return Date{secondsSinceReferenceDate + seconds}; }
    double secondsSince(Date other) const { return secondsSinceReferenceDate - other.secondsSinceReferenceDate; }

    friend auto operator<=>(const Date&, const Date&) = default;
};

// ISO 8601 internet date-times in UTC.
namespace iso8601 {
// "2026-12-16T02:54:55Z": whole seconds (the fraction is dropped, not rounded).
std::string format(Date date);
// "2026-12-16T02:54:55.123Z".
std::string formatMillis(Date date);
// Reads "YYYY-MM-DDTHH:MM:SS" with "Z" or a "+HH:MM"/"-HH:MM" offset. With
// `allowFraction` false, a fractional second is refused.
std::optional<Date> parse(std::string_view text, bool allowFraction);
// Reads as parse with a fraction allowed, rounded to the millisecond as
// formatMillis writes it: what is read writes back to the same text, and two
// texts of one millisecond read as equal dates.
std::optional<Date> parseMillis(std::string_view text);
} // namespace iso8601

// A UTC calendar moment; none for a date that does not exist (31 April).
std::optional<Date> utcCivilDate(int year, int month, int day, int hour, int minute, int second);
// The whole-second UTC fields year, month, day, hour, minute, second through a printf pattern.
std::string formatUtc(Date date, const char* pattern);

// "20261216-025455" (yyyyMMdd-HHmmss) UTC stamp for file names that must sort by time.
std::string fileTimeStamp(Date date);

} // namespace nembit
