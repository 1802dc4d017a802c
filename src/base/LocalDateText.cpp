/*
 * Writes dates and times in the user's locale through ICU formatters, with a fallback text where
 * no formatter could be made. The free functions create a formatter for one call, while the class
 * keeps its own for as long as it lives; both end in the same writing helper.
 */
#include "base/LocalDateText.h"

#include <unicode/datefmt.h>

#include <memory>

namespace nembit {

namespace {
std::string written(const icu::DateFormat* format, Date date, std::string fallback) {
    if (!format) return fallback;
    icu::UnicodeString text;
    // ICU counts dates in milliseconds since 1970, hence the factor.
    format->format(date.unixSeconds() * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Takes ownership of `raw`, which may be null; the fallback is then returned.
std::string formatted(icu::DateFormat* raw, Date date, std::string fallback) {
    std::unique_ptr<icu::DateFormat> format(raw);
    return written(format.get(), date, std::move(fallback));
}

icu::DateFormat* dateTimeFormat(LocalDateTimeFormat::DateStyle style) {
    return icu::DateFormat::createDateTimeInstance(
        style == LocalDateTimeFormat::DateStyle::long_ ? icu::DateFormat::kLong : icu::DateFormat::kMedium,
        icu::DateFormat::kShort);
}
} // namespace

std::string localDateTimeText(Date date) {
    return formatted(dateTimeFormat(LocalDateTimeFormat::DateStyle::medium), date, iso8601::format(date));
}

std::string localLongDateTimeText(Date date) {
    return formatted(dateTimeFormat(LocalDateTimeFormat::DateStyle::long_), date, iso8601::format(date));
}

struct LocalDateTimeFormat::Impl {
    std::unique_ptr<icu::DateFormat> format;
};

LocalDateTimeFormat::LocalDateTimeFormat(DateStyle style) : impl_(new Impl{std::unique_ptr<icu::DateFormat>(dateTimeFormat(style))}) {}
// Defined here, where Impl is complete, as its unique_ptr needs for deletion.
LocalDateTimeFormat::~LocalDateTimeFormat() = default;

std::string LocalDateTimeFormat::text(Date date) const {
    return written(impl_->format.get(), date, iso8601::format(date));
}

std::string localShortTimeText(Date date) {
    return formatted(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort), date, {});
}

} // namespace nembit
