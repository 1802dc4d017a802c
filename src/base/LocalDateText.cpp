#include "base/LocalDateText.h"

#include <unicode/datefmt.h>

#include <memory>

namespace nembit {

namespace {
std::string formatted(icu::DateFormat* raw, Date date, std::string fallback) {
    std::unique_ptr<icu::DateFormat> format(raw);
    if (!format) return fallback;
    icu::UnicodeString text;
    format->format(date.unixSeconds() * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}
} // namespace

std::string localDateTimeText(Date date) {
    return formatted(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort), date,
                     iso8601::format(date));
}

std::string localShortTimeText(Date date) {
    return formatted(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort), date, {});
}

} // namespace nembit
