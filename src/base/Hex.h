#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nembit::hex {

// Two lower-case digits per byte.
std::string encode(std::string_view bytes);
// Either case; nothing for an odd length or a character that is no digit.
std::optional<std::string> decode(std::string_view text);

} // namespace nembit::hex
