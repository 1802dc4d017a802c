#pragma once

#include <string>
#include <string_view>

namespace nembit {

// Tidies dictated speech for reading.
namespace DictationCleanup {

// Drops the spoken fillers ("um", "uh", "erm", "you know", "sort of",
// "kind of", "i mean") as whole words in any case, with a comma and spaces
// right after them, then folds runs of white space, pulls ".,!?" onto the
// word before them and trims both ends. Never fails.
std::string removeFillers(std::string_view text);

// The text without annotations in square brackets or parentheses, white space
// folded and pulled off ".,!?", trimmed; "" when no letter or digit is left.
std::string spokenText(std::string_view text);
bool hasSpeech(std::string_view text);

} // namespace DictationCleanup

} // namespace nembit
