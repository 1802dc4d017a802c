#include "transcription/DictationCleanup.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

namespace nembit {

namespace {

icu::UnicodeString replaceAll(const icu::UnicodeString& text, const char* pattern, const char* replacement,
                              uint32_t flags = 0) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(
        new icu::RegexMatcher(icu::UnicodeString::fromUTF8(pattern), text, flags, status));
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out = matcher->replaceAll(icu::UnicodeString::fromUTF8(replacement), status);
    return U_FAILURE(status) ? text : out;
}

} // namespace

std::string DictationCleanup::removeFillers(std::string_view text) {
    static constexpr std::array<const char*, 7> kFillers = {"um",      "uh",      "erm",    "you know",
                                                            "sort of", "kind of", "i mean"};
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (const char* filler : kFillers) {
        const std::string pattern = std::string("\\b\\Q") + filler + "\\E\\b,?\\s*";
        s = replaceAll(s, pattern.c_str(), "", UREGEX_CASE_INSENSITIVE);
    }
    s = replaceAll(s, "\\s{2,}", " ");
    s = replaceAll(s, "\\s+([.,!?])", "$1");
    s = replaceAll(s, "^\\s+|\\s+$", "");
    std::string out;
    s.toUTF8String(out);
    return out;
}

} // namespace nembit
