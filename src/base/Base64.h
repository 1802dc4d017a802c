#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nembit::base64 {

std::string encode(std::string_view bytes);
// The URL-safe alphabet ("-" and "_") without padding.
std::string encodeUrl(std::string_view bytes);
// Standard alphabet with padding; also takes input without padding. Nothing for invalid text.
std::optional<std::string> decode(std::string_view text);

} // namespace nembit::base64
