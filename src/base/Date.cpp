/*
 * Converts between Date and UTC text by way of Unix seconds, leaving the calendar arithmetic to
 * the C library. Formatting splits off the whole second and prints its parts. Parsing checks the
 * text position by position, builds the whole second with utcCivilDate() and then applies the
 * fraction and the offset. The local time zone plays no part, as gmtime_r() and timegm() work in
 * UTC.
 */
#include "base/Date.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace nembit {

namespace {

std::tm utcParts(double unix, double* fraction) {
    // Rounds down rather than towards zero, so the fraction stays positive before 1970: -0.25
    // gives second -1 and fraction 0.75.
    const double whole = std::floor(unix);
    if (fraction) *fraction = unix - whole;
    const auto t = static_cast<std::time_t>(whole);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
}

// `pattern` takes year, month, day, hour, minute and second as six ints.
std::string formatWholeSeconds(Date date, const char* pattern) {
    const std::tm tm = utcParts(date.unixSeconds(), nullptr);
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

// Reads exactly `n` digits, with no sign or spaces; `out` is written only on success.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

} // namespace

namespace iso8601 {

std::string format(Date date) { return formatWholeSeconds(date, "%04d-%02d-%02dT%02d:%02d:%02dZ"); }

std::string formatMillis(Date date) {
    // Round to the millisecond first so 59.9996 s carries into the next second.
    const double unix = std::round(date.unixSeconds() * 1000.0) / 1000.0;
    double fraction = 0;
    const std::tm tm = utcParts(unix, &fraction);
    // Rounded, because a double near today's Unix times cannot hold every millisecond exactly:
    // .123 may come out slightly lower, and truncating would print 122.
    int millis = static_cast<int>(std::lround(fraction * 1000.0));
    if (millis > 999) millis = 999;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

std::optional<Date> parse(std::string_view s, bool allowFraction) {
    int year, month, day, hour, minute, second;
    // The length test must come before the direct indexing, which reaches s[16]; digits() checks
    // its own bounds.
    if (!digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
        !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, hour) || s[13] != ':' ||
        !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::size_t pos = 19;
    double fraction = 0;
    if (pos < s.size() && s[pos] == '.') {
        if (!allowFraction) return std::nullopt;
        ++pos;
        double scale = 0.1;
        const std::size_t start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            fraction += (s[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        // A point needs at least one digit after it.
        if (pos == start) return std::nullopt;
    }
    int offsetSeconds = 0;
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int oh, om;
        // Only the form with a colon is taken, as in "+02:00"; the bounds test guards the look at
        // the colon.
        if (!digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, om))
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    // Anything after the zone makes the whole text invalid.
    if (pos != s.size()) return std::nullopt;
    const auto civil = utcCivilDate(year, month, day, hour, minute, second);
    if (!civil) return std::nullopt;
    // The offset is how far the written time runs ahead of UTC, so it is subtracted:
    // 12:00:00+02:00 has an offset of 7200 and becomes 10:00:00Z.
    return civil->adding(fraction - offsetSeconds);
}

std::optional<Date> parseMillis(std::string_view text) {
    const auto date = parse(text, true);
    if (!date) return std::nullopt;
    // The same rounding as in formatMillis(); it drops digits past the third and the small error
    // from summing the fraction.
    return Date::fromUnixSeconds(std::round(date->unixSeconds() * 1000.0) / 1000.0);
}

} // namespace iso8601

std::optional<Date> utcCivilDate(int year, int month, int day, int hour, int minute, int second) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const std::time_t t = timegm(&tm);
    // timegm normalises impossible dates (Feb 30); refuse them instead.
    std::tm back{};
    gmtime_r(&t, &back);
    // 30 February 2023 comes back as 2 March, so the day differs and the date is refused.
    if (back.tm_mday != day || back.tm_mon != month - 1) return std::nullopt;
    return Date::fromUnixSeconds(static_cast<double>(t));
}

std::string formatUtc(Date date, const char* pattern) { return formatWholeSeconds(date, pattern); }

// Gives text like "20240305-140709": no colons, and the fixed width makes four-digit years sort by
// time.
std::string fileTimeStamp(Date date) { return formatWholeSeconds(date, "%04d%02d%02d-%02d%02d%02d"); }

} // namespace nembit
