#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nembit::text {

// User-perceived characters (extended grapheme clusters) of UTF-8 text.
std::size_t graphemeCount(std::string_view text);
// The first `count` user-perceived characters; the whole text when it has fewer.
std::string graphemePrefix(std::string_view text, std::size_t count);

} // namespace nembit::text
