/*
 * Formats a count with ICU's number format for the default locale, falling back to US English or
 * plain digits.
 */
#include "settings/CountText.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <memory>
#include <string_view>

namespace nembit {

std::string CountText::grouped(std::int64_t count) {
    UErrorCode status = U_ZERO_ERROR;
    // The C locale names no user's language; English grouping reads best there.
    icu::Locale locale = icu::Locale::getDefault();
    // An empty language is treated like the POSIX variant, as neither says how to group digits.
    if (std::string_view(locale.getVariant()) == "POSIX" || std::string_view(locale.getLanguage()).empty())
        locale = icu::Locale::getUS();
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    // Without a usable formatter the count still shows, ungrouped: 12345 rather than 12,345.
    if (U_FAILURE(status) || !format) return std::to_string(count);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(count), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace nembit
