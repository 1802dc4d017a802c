#pragma once

#include <string>
#include <string_view>

namespace nembit {

enum class UrlPart {
    // One path segment: "/" and "?" are escaped, so the text cannot add segments.
    pathSegment,
    // One query value: "&", "=", "+" and "#" are escaped, so it cannot add parameters.
    queryValue,
};

// The text with every byte outside the unreserved characters (letters, digits,
// "-", ".", "_", "~") percent-encoded, as upper-case hex escapes.
std::string percentEncoded(std::string_view text, UrlPart part);
// The text with every byte that `keep` refuses percent-encoded.
std::string percentEncoded(std::string_view text, bool (*keep)(unsigned char));

} // namespace nembit
