#include "transcription/DictationCleanup.h"

#include <unicode/regex.h>
#include <unicode/uniset.h>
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
    auto& slot = cache[{pattern, flags}];
    if (!slot) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse;
        slot.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, parse, status));
        if (U_FAILURE(status)) slot.reset();
    }
    return slot.get();
}

icu::UnicodeString replaceAll(const icu::UnicodeString& text, const std::string& pattern, const char* replacement,
                              uint32_t flags = 0) {
    const icu::RegexPattern* compiledPattern = compiled(pattern, flags);
    if (!compiledPattern) return text;
    UErrorCode status = U_ZERO_ERROR;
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
    s = replaceAll(s, "\\s{2,}", " ");
    s = replaceAll(s, "\\s+([.,!?])", "$1");
    return replaceAll(s, "^\\s+|\\s+$", "");
}

} // namespace

std::string DictationCleanup::spokenText(std::string_view text) {
    icu::UnicodeString s = replaceAll(fromUtf8(text), "\\[[^\\]]*\\]|\\([^)]*\\)", " ");
    s = tidySpacing(s);
    static const icu::UnicodeSet* letterOrDigit = [] {
        UErrorCode st = U_ZERO_ERROR;
        auto* set = new icu::UnicodeSet(icu::UnicodeString::fromUTF8("[[:L:][:Nd:]]"), st);
        set->freeze();
        return set;
    }();
    bool any = false;
    for (int32_t i = 0; i < s.length() && !any;) {
        const UChar32 c = s.char32At(i);
        any = letterOrDigit->contains(c);
        i += U16_LENGTH(c);
    }
    return any ? toUtf8(s) : std::string();
}

bool DictationCleanup::hasSpeech(std::string_view text) { return !spokenText(text).empty(); }

std::string DictationCleanup::removeFillers(std::string_view text) {
    static constexpr std::array<const char*, 7> kFillers = {"um",      "uh",      "erm",    "you know",
                                                            "sort of", "kind of", "i mean"};
    icu::UnicodeString s = fromUtf8(text);
    for (const char* filler : kFillers) {
        const std::string pattern = std::string("\\b\\Q") + filler + "\\E\\b,?\\s*";
        s = replaceAll(s, pattern, "", UREGEX_CASE_INSENSITIVE);
    }
    return toUtf8(tidySpacing(s));
}

} // namespace nembit
