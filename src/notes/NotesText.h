#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Text helpers the notes code shares: Unicode lower case, ICU regular expressions and word search.
namespace nembit::notesText {

std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// Whether `pattern` matches the whole of `text`.
bool matchesWhole(std::string_view pattern, std::string_view text, bool caseInsensitive = false);
// Whether `pattern` is found anywhere in `text`.
bool finds(std::string_view pattern, std::string_view text);
// The length in bytes of the match of `pattern` at the start of `text`, none without one.
std::optional<std::size_t> prefixMatch(std::string_view pattern, std::string_view text);
// The capture groups of the first match of `pattern` in `text`, group 0 first; empty without a match.
std::vector<std::string> groups(std::string_view pattern, std::string_view text);
std::string replacingAll(std::string_view pattern, std::string_view text, std::string_view replacement);
// Whether `word` occurs in `text` with no letter or digit right before or after it.
bool containsWholeWord(std::string_view text, std::string_view word);
// The text split at every line-break character (line feed, carriage return and Unicode's other
// line and paragraph separators); the breaks are dropped.
std::vector<std::string> lines(std::string_view text);

} // namespace nembit::notesText
