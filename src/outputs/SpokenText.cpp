/*
 * Reduces text to its spoken part in two passes and a final test. Bracketed notes become spaces
 * first, so the white-space pass that follows can close the gaps they leave. The trimmed result is
 * given up for an empty string when it holds no letter or digit.
 */
#include "outputs/SpokenText.h"

#include "base/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace nembit {

namespace {

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool hasLetterOrDigit(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = int32_t(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && (u_isalpha(c) || u_isdigit(c))) return true;
    }
    return false;
}

} // namespace

std::string spokenText(std::string_view text) {
    // Notes in brackets or parentheses become one space each.
    std::string unbracketed;
    unbracketed.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[' || c == '(') {
            // The first matching closer ends the note, so nesting is not tracked: "[a [b] c]"
            // leaves "c]" in the end. An opener without a closer stays as ordinary text.
            const std::size_t close = text.find(c == '[' ? ']' : ')', i + 1);
            if (close != std::string_view::npos) {
                unbracketed.push_back(' ');
                i = close;
                continue;
            }
        }
        unbracketed.push_back(c);
    }
    // Runs of two or more white-space characters fold into one space; white
    // space before ".,!?" goes.
    std::string folded;
    folded.reserve(unbracketed.size());
    for (std::size_t i = 0; i < unbracketed.size();) {
        if (!isWhite(unbracketed[i])) {
            folded.push_back(unbracketed[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < unbracketed.size() && isWhite(unbracketed[end])) ++end;
        const bool beforeStop = end < unbracketed.size() && std::string_view(".,!?").find(unbracketed[end]) != std::string_view::npos;
        if (!beforeStop) {
            // A lone white-space character is kept as it is, so a single newline survives. In "hi
            // [laughs] ." the run before the stop is three spaces long and goes whole, giving
            // "hi.".
            if (end - i >= 2) folded.push_back(' ');
            else folded.push_back(unbracketed[i]);
        }
        i = end;
    }
    std::string cleaned = text::trimmed(folded);
    return hasLetterOrDigit(cleaned) ? cleaned : std::string();
}

} // namespace nembit
