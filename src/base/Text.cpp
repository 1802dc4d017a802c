/*
 * Trims, checks, repairs, shortens and joins UTF-8 text, using ICU to step through it by code
 * point or by user-perceived character. The ICU macros give a negative code point for ill-formed
 * bytes, and each function decides what that means: trimming stops there, the check fails, the
 * repair puts in a replacement character. Functions that cut or filter repair their input first,
 * so their offsets fall on whole code points.
 */
#include "base/Text.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <functional>
#include <memory>

namespace nembit::text {

namespace {

// Tab is named by hand because Unicode classes it as a control, not a space. Line breaks do not
// count here; a no-break space does.
bool isSpace(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

bool isSpaceOrLineBreak(UChar32 c) {
    // Tab, line feed, vertical tab, form feed, carriage return and next line are controls in
    // Unicode, so the category test below would miss them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Works inward from both ends and stops at the first code point to keep or the first ill-formed
// byte. From " a \n", trimmed() gives "a", while trimmedSpaces() gives "a \n", as the line feed
// stops it at the back.
std::string trimWith(std::string_view s, const std::function<bool(UChar32)>& drop) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !drop(c)) break;
        start = next;
    }
    int32_t end = length;
    // Bounded by `start`, so text that is dropped whole gives an empty string.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !drop(c)) break;
        end = previous;
    }
    return std::string(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

} // namespace

std::string trimmed(std::string_view s) { return trimWith(s, isSpaceOrLineBreak); }
std::string trimmedSpaces(std::string_view s) { return trimWith(s, isSpace); }
bool isBlank(std::string_view s) { return trimmed(s).empty(); }
bool isBlankOfSpaces(std::string_view s) { return trimmedSpaces(s).empty(); }

bool isValidUtf8(std::string_view s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

// The result can be longer than the input: a replacement takes three bytes, so "a", a stray 0xFF
// and "b" grow from 3 bytes to 5.
std::string withValidUtf8(std::string_view s) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    const auto length = static_cast<int32_t>(s.size());
    std::string out;
    out.reserve(s.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        // Each maximal ill-formed part becomes one replacement character.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) out += "\xEF\xBF\xBD";
        else out.append(s.data() + start, static_cast<std::size_t>(i - start));
    }
    return out;
}

std::string prefixOfCharacters(std::string_view s, std::size_t count) {
    // npos is larger than any offset, so only the count limits the result.
    return prefixOfCharacters(s, count, std::string::npos);
}

std::string prefixOfCharacters(std::string_view s, std::size_t count, std::size_t maxBytes) {
    const std::string valid = withValidUtf8(s);
    if (count == 0) return {};
    // A character takes at least one byte, so text with no more bytes than `count` cannot hold too
    // many characters and needs no iterator.
    if (valid.size() <= maxBytes && valid.size() <= count) return valid;
    UErrorCode status = U_ZERO_ERROR;
    // Over UTF-8 directly, so the break offsets are byte offsets into `valid`.
    UText* utext = utext_openUTF8(nullptr, valid.data(), static_cast<int64_t>(valid.size()), &status);
    // Declared before the iterator, so it is closed after the iterator that reads from it is gone.
    std::unique_ptr<UText, decltype(&utext_close)> textGuard(utext, utext_close);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // If ICU cannot set up the iterator, the repaired text comes back whole, with neither limit
    // applied.
    if (U_FAILURE(status) || !it) return valid;
    it->setText(utext, status);
    if (U_FAILURE(status)) return valid;
    int32_t end = it->first();
    for (std::size_t taken = 0; taken < count; ++taken) {
        const int32_t next = it->next();
        if (next == icu::BreakIterator::DONE) break;
        // A character that would pass the byte limit is left out whole: "e" with a combining acute
        // accent takes 3 bytes, so a limit of 2 gives an empty string.
        if (static_cast<std::size_t>(next) > maxBytes) break;
        end = next;
    }
    return valid.substr(0, static_cast<std::size_t>(end));
}

std::string withoutControls(std::string_view s) {
    const std::string valid = withValidUtf8(s);
    const auto* bytes = reinterpret_cast<const uint8_t*>(valid.data());
    const auto length = static_cast<int32_t>(valid.size());
    std::string out;
    out.reserve(valid.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Tab and line feed stay but carriage return goes, so "a\r\nb" becomes "a\nb". The second
        // range is delete and the C1 controls.
        const bool control = (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F);
        // Embeddings, overrides and isolates, which can make text display in another order than it
        // is stored.
        const bool bidi = (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
        if (!control && !bidi) out.append(valid, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return out;
}

// Empty parts are skipped and leave no double space: "disk full", "" and "Try again!" give "Disk
// full. Try again!".
std::string joinedSentences(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += ' ';
        std::string sentence = p;
        // Only ASCII letters are raised; a part that starts with any other character keeps it.
        if (sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
        const char last = sentence.back();
        // The ellipsis takes three bytes in UTF-8, so it is matched as a string and not through
        // `last`.
        const bool ended = last == '.' || last == '!' || last == '?' || sentence.ends_with("\u2026");
        if (!ended) sentence += '.';
        out += sentence;
    }
    return out;
}

} // namespace nembit::text
