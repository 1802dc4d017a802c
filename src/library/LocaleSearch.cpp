#include "library/LocaleSearch.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace nembit {

namespace {

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Lower-cases ASCII `text` onto the end of `out`, eight bytes at a time; false
// (and `out` as it was) at the first byte that is not ASCII.
bool appendAsciiLowercased(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out.resize(start + text.size());
    char* to = out.data() + start;
    const char* from = text.data();
    std::size_t n = text.size();
    for (; n >= 8; n -= 8, from += 8, to += 8) {
        std::uint64_t w;
        std::memcpy(&w, from, 8);
        if (w & kHighBits) {
            out.resize(start);
            return false;
        }
        // Each byte from 'A' to 'Z' gains 0x20; no byte carries into the next, as none is above 0x7F.
        const std::uint64_t fromA = w + (0x80 - 'A') * kEveryByte;
        const std::uint64_t pastZ = w + (0x80 - 'Z' - 1) * kEveryByte;
        w |= (fromA & ~pastZ & kHighBits) >> 2;
        std::memcpy(to, &w, 8);
    }
    for (; n > 0; --n, ++from, ++to) {
        const auto c = static_cast<unsigned char>(*from);
        if (c >= 0x80) {
            out.resize(start);
            return false;
        }
        *to = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return true;
}

// The canonically composed (NFC) or decomposed (NFD) form; the text as it is
// when ICU cannot normalise it.
icu::UnicodeString normalized(const icu::UnicodeString& text, bool compose) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form =
        compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out = form->normalize(text, status);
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

// The first place `needle` (two bytes or more) occurs in `haystack`, or null.
// Compares the needle's first and last bytes at 32 places at once and checks
// the few candidates whole: several times faster than memmem on folded text,
// whose letters repeat a lot.
#if defined(__x86_64__)
__attribute__((target("avx2"))) const char* findAvx2(const char* haystack, std::size_t size, const char* needle,
                                                     std::size_t length) {
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i last = _mm256_set1_epi8(needle[length - 1]);
    std::size_t i = 0;
    for (; i + length + 31 <= size; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(haystack + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(haystack + i + length - 1));
        auto mask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (std::memcmp(haystack + i + bit + 1, needle + 1, length - 2) == 0) return haystack + i + bit;
            mask &= mask - 1;
        }
    }
    if (i >= size) return nullptr;
    return static_cast<const char*>(::memmem(haystack + i, size - i, needle, length));
}
#endif

const char* find(const char* haystack, std::size_t size, const char* needle, std::size_t length) {
    if (length > size) return nullptr;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && length >= 2) return findAvx2(haystack, size, needle, length);
#endif
    return static_cast<const char*>(::memmem(haystack, size, needle, length));
}

} // namespace

LocaleSearch::LocaleSearch(const std::string& localeName) {
    const icu::Locale locale = localeName.empty() ? icu::Locale::getDefault() : icu::Locale(localeName.c_str());
    const std::string_view language = locale.getLanguage();
    turkic_ = language == "tr" || language == "az";
}

std::string LocaleSearch::fold(std::string_view text) const {
    std::string out;
    foldInto(out, text);
    return out;
}

void LocaleSearch::foldInto(std::string& out, std::string_view text) const {
    if (!turkic_ && appendAsciiLowercased(out, text)) return;
    // Canonical caseless form: fold the decomposed text, then compose again.
    icu::UnicodeString u = normalized(fromUtf8(text), false);
    u.foldCase(turkic_ ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    normalized(u, true).toUTF8String(out);
}

std::string LocaleSearch::lowercased(std::string_view text) {
    if (std::string out; appendAsciiLowercased(out, text)) return out;
    icu::UnicodeString u = fromUtf8(text);
    u.toLower(icu::Locale::getRoot());
    return toUtf8(normalized(u, true));
}

bool LocaleSearch::contains(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    const char* base = haystack.data();
    std::size_t from = 0;
    while (from + needle.size() <= haystack.size()) {
        const char* hit = find(base + from, haystack.size() - from, needle.data(), needle.size());
        if (!hit) return false;
        const std::size_t at = static_cast<std::size_t>(hit - base);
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

bool LocaleSearch::narrows(std::string_view needle, std::string_view previous) {
    if (!needle.starts_with(previous)) return false;
    if (needle.size() == previous.size() || previous.empty()) return true;
    // A mark after `previous` joins its last character: the longer needle may match where it did not.
    UChar32 next = 0;
    int32_t i = static_cast<int32_t>(previous.size());
    U8_NEXT(reinterpret_cast<const uint8_t*>(needle.data()), i, static_cast<int32_t>(needle.size()), next);
    return next >= 0 && !extendsCharacter(next);
}

const LocaleSearch& LocaleSearch::current() {
    static const LocaleSearch search;
    return search;
}

} // namespace nembit
