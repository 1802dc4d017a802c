#pragma once

#include <string>
#include <string_view>

namespace nembit {

// A transcript's words without bracketed or parenthesised notes ("[music]",
// "(laughs)"), white space folded, no space before ".,!?", trimmed; "" when
// no letter or digit is left. Decides whether a word or a transcript holds speech.
std::string spokenText(std::string_view text);

} // namespace nembit
