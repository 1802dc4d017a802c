/*
 * Cleans transcript text in two separate ways. removeFillers() works with ICU regular expressions
 * on UTF-16 text, while spokenText() scans the UTF-8 bytes directly in two passes, first taking
 * out bracketed notes and then folding white space. hasSpeech() is spokenText() with the result
 * reduced to whether anything is left, so the two cannot disagree. The compiled patterns are the
 * only state that outlives a call, and a mutex guards them.
 */
#include "transcription/DictationCleanup.h"

#include "base/Text.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/unistr.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>

namespace nembit {

namespace {

// Patterns compile once per process: a long transcript runs them once per passage.
const icu::RegexPattern* compiled(const std::string& pattern, uint32_t flags) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, uint32_t>, std::unique_ptr<icu::RegexPattern>> cache;
    std::lock_guard lock(mutex);
    // The flags are part of the key, as the same pattern compiles differently with and without
    // case folding. The returned pointer stays valid after the lock is released: map entries do
    // not move and nothing erases them.
    auto& slot = cache[{pattern, flags}];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse;
        slot.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, parse, status));
        // A pattern that does not compile leaves an empty slot, so callers get null and the next
        // call tries again.
        if (U_FAILURE(status)) slot.reset();
    }
    return slot.get();
}

icu::UnicodeString replaceAll(const icu::UnicodeString& text, const std::string& pattern, const char* replacement,
                              uint32_t flags = 0) {
    const icu::RegexPattern* compiledPattern = compiled(pattern, flags);
    if (!compiledPattern) return text;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to `text` without copying it, so `text` has to outlive it. Any ICU
    // failure here hands back the input unchanged instead of an error.
    std::unique_ptr<icu::RegexMatcher> matcher(compiledPattern->matcher(text, status));
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out = matcher->replaceAll(icu::UnicodeString::fromUTF8(replacement), status);
    return U_FAILURE(status) ? text : out;
}

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Folds white-space runs, pulls white space off ".,!?" and trims: the tidy-up both clean-ups end with.
icu::UnicodeString tidySpacing(icu::UnicodeString s) {
    // Folding runs first and trimming last, so a space left at either end by the earlier steps
    // still goes.
    s = replaceAll(s, "\\s{2,}", " ");
    s = replaceAll(s, "\\s+([.,!?])", "$1");
    return replaceAll(s, "^\\s+|\\s+$", "");
}

// The length in bytes of the white-space character (Unicode's White_Space, what "\\s" matches) at
// `at`, or 0 when there is none there.
std::size_t whiteAt(std::string_view text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto next = static_cast<int32_t>(at);
    UChar32 c;
    U8_NEXT(bytes, next, static_cast<int32_t>(text.size()), c);
    // U8_NEXT gives a negative value for malformed UTF-8, which counts as no white space, so the
    // caller copies such a byte through unchanged.
    return c >= 0 && u_isUWhiteSpace(c) ? static_cast<std::size_t>(next) - at : 0;
}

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

std::string DictationCleanup::spokenText(std::string_view text) {
    // Notes in brackets or parentheses become one space each.
    std::string unbracketed;
    unbracketed.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[' || c == '(') {
            // The first closing mark of the same kind ends the note, so nesting is not tracked:
            // "[a [b] c]" leaves " c]" behind. An opening mark that is never closed stays as
            // ordinary text.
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
        std::size_t width = whiteAt(unbracketed, i);
        if (!width) {
            // One byte at a time is enough for longer characters too, because a continuation byte
            // on its own never decodes as white space.
            folded.push_back(unbracketed[i++]);
            continue;
        }
        std::size_t end = i, count = 0;
        for (; width; width = end < unbracketed.size() ? whiteAt(unbracketed, end) : 0) {
            end += width;
            ++count;
        }
        const bool beforeStop = end < unbracketed.size() && std::string_view(".,!?").find(unbracketed[end]) != std::string_view::npos;
        if (!beforeStop) {
            // A single white-space character is kept as it is, so a lone line break survives. In
            // "Hello [noise] there" the note became a space between two others, and the three fold
            // into one.
            if (count >= 2) folded.push_back(' ');
            else folded.append(unbracketed, i, end - i);
        }
        i = end;
    }
    std::string cleaned = text::trimmed(folded);
    // Text of punctuation or symbols alone, such as "...", counts as nothing said.
    return hasLetterOrDigit(cleaned) ? cleaned : std::string();
}

bool DictationCleanup::hasSpeech(std::string_view text) { return !spokenText(text).empty(); }

std::string DictationCleanup::removeFillers(std::string_view text) {
    static constexpr std::array<const char*, 7> kFillers = {"um",      "uh",      "erm",    "you know",
                                                            "sort of", "kind of", "i mean"};
    icu::UnicodeString s = fromUtf8(text);
    for (const char* filler : kFillers) {
        // The word boundaries keep "um" from matching inside "umbrella". The comma and the spaces
        // go with the filler, so "so um, yes" becomes "so yes".
        const std::string pattern = std::string("\\b\\Q") + filler + "\\E\\b,?\\s*";
        s = replaceAll(s, pattern, "", UREGEX_CASE_INSENSITIVE);
    }
    return toUtf8(tidySpacing(s));
}

} // namespace nembit
