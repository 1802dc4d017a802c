#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nembit::text {

// User-perceived characters (extended grapheme clusters) of UTF-8 text.
std::size_t graphemeCount(std::string_view text);
// The first `count` user-perceived characters; the whole text when it has fewer.
std::string graphemePrefix(std::string_view text, std::size_t count);
// The byte offsets where the user-perceived characters of UTF-8 text start,
// followed by the text's size: character i is [b[i], b[i + 1]).
std::vector<std::size_t> graphemeBoundaries(std::string_view text);

} // namespace nembit::text
