#include "library/LocaleSearch.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstring>

namespace nembit {

namespace {

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

icu::UnicodeString nfc(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out = nfc->normalize(text, status);
    return U_FAILURE(status) ? text : out;
}

icu::UnicodeString decomposed(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out = nfd->normalize(text, status);
    return U_FAILURE(status) ? text : out;
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// A mark that belongs to the character before it (an accent, a vowel sign).
bool extendsCharacter(UChar32 c) {
    return u_getCombiningClass(c) != 0 || u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
}

} // namespace

LocaleSearch::LocaleSearch(const std::string& localeName) {
    const icu::Locale locale = localeName.empty() ? icu::Locale::getDefault() : icu::Locale(localeName.c_str());
    const std::string_view language = locale.getLanguage();
    turkic_ = language == "tr" || language == "az";
}

std::string LocaleSearch::fold(std::string_view text) const {
    if (!turkic_ && isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    // Canonical caseless form: fold the decomposed text, then compose again.
    icu::UnicodeString u = decomposed(fromUtf8(text));
    u.foldCase(turkic_ ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    return toUtf8(nfc(u));
}

std::string LocaleSearch::lowercased(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    icu::UnicodeString u = fromUtf8(text);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(nfc(u));
}

bool LocaleSearch::contains(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    const char* base = haystack.data();
    std::size_t from = 0;
    while (from + needle.size() <= haystack.size()) {
        const void* hit = ::memmem(base + from, haystack.size() - from, needle.data(), needle.size());
        if (!hit) return false;
        const std::size_t at = static_cast<const char*>(hit) - base;
        const std::size_t end = at + needle.size();
        if (end >= haystack.size() || static_cast<unsigned char>(haystack[end]) < 0x80) return true;
        UChar32 next = 0;
        int32_t i = static_cast<int32_t>(end);
        U8_NEXT(reinterpret_cast<const uint8_t*>(base), i, static_cast<int32_t>(haystack.size()), next);
        if (next < 0 || !extendsCharacter(next)) return true;
        from = at + 1;
    }
    return false;
}

const LocaleSearch& LocaleSearch::current() {
    static const LocaleSearch search;
    return search;
}

} // namespace nembit
