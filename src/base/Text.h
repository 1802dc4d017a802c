#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nembit::text {

// Trims white space and line breaks (Unicode separators, tab to carriage
// return, next line) from both ends.
std::string trimmed(std::string_view s);
// Trims spaces, tabs and the other Unicode space separators but keeps line
// breaks, so a text holding a line break is never blank by this rule.
std::string trimmedSpaces(std::string_view s);
bool isBlank(std::string_view s);
bool isBlankOfSpaces(std::string_view s);
bool isValidUtf8(std::string_view s);
// The text with each ill-formed UTF-8 sequence replaced by U+FFFD; valid text
// comes back unchanged.
std::string withValidUtf8(std::string_view s);
// The first `count` user-perceived characters (grapheme clusters) of `s`, so a
// cut never splits an emoji or a letter from its accent; valid UTF-8 out.
std::string prefixOfCharacters(std::string_view s, std::size_t count);
// The same, also held to at most `maxBytes` bytes of UTF-8.
std::string prefixOfCharacters(std::string_view s, std::size_t count, std::size_t maxBytes);
// Text from a server or a device made fit to show: the control characters
// (C0 but tab and line feed, DEL, C1) and the bidirectional embedding, override
// and isolate controls (U+202A-U+202E, U+2066-U+2069), which could reorder
// what is shown around it, removed; ill-formed UTF-8 as withValidUtf8.
std::string withoutControls(std::string_view s);
// Problems gathered from several stages, some of them clauses ("who said what
// is not marked: ..."), as one text in which each reads as its own sentence:
// a capital to start and a full stop to end where it has none.
std::string joinedSentences(const std::vector<std::string>& parts);

} // namespace nembit::text
