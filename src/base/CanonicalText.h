#pragma once

#include <string>
#include <string_view>

namespace nembit {

// Texts are equal when they are canonically equivalent under Unicode (NFC
// compared); case, spaces and accents count and nothing is trimmed.
bool canonicallyEqual(std::string_view a, std::string_view b);

// The canonically composed (NFC) form; text that is not valid UTF-8 is kept as it is.
std::string canonicallyComposed(std::string_view text);

// `text` without white space and line breaks (Unicode's) at either end.
std::string trimmingWhitespace(std::string_view text);

} // namespace nembit
