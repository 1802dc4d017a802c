#include "library/LocaleSearch.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uniset.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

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

// Lower-case ASCII `needle`: each of its letters also matches its capital.
bool isLetter(unsigned char c) { return c >= 'a' && c <= 'z'; }

bool equalsIgnoringCase(const char* text, std::string_view needle) {
    for (std::size_t i = 0; i < needle.size(); ++i) {
        const auto n = static_cast<unsigned char>(needle[i]);
        auto t = static_cast<unsigned char>(text[i]);
        if (isLetter(n)) t |= 0x20;
        if (t != n) return false;
    }
    return true;
}

// The first place at or after `from` where lower-case ASCII `needle` occurs in `text`, letter case aside.
// `wide` turns true when a byte beyond ASCII was passed on the way.
#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t findIgnoringCaseAvx2(std::string_view text, std::size_t from,
                                                                  std::string_view needle, bool& wide) {
    const std::size_t length = needle.size();
    const auto first = static_cast<unsigned char>(needle[0]);
    const auto last = static_cast<unsigned char>(needle[length - 1]);
    // A letter's byte with 0x20 set is its small letter, whichever case it was in.
    const __m256i firstCase = _mm256_set1_epi8(static_cast<char>(isLetter(first) ? 0x20 : 0));
    const __m256i lastCase = _mm256_set1_epi8(static_cast<char>(isLetter(last) ? 0x20 : 0));
    const __m256i firstByte = _mm256_set1_epi8(static_cast<char>(first));
    const __m256i lastByte = _mm256_set1_epi8(static_cast<char>(last));
    const char* base = text.data();
    __m256i seen = _mm256_setzero_si256();
    std::size_t i = from;
    for (; i + length + 31 <= text.size(); i += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i));
        seen = _mm256_or_si256(seen, block);
        const __m256i a = _mm256_or_si256(block, firstCase);
        const __m256i b =
            _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + i + length - 1)), lastCase);
        auto mask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, firstByte), _mm256_cmpeq_epi8(b, lastByte))));
        while (mask) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (equalsIgnoringCase(base + i + bit, needle)) {
                wide = wide || _mm256_movemask_epi8(seen) != 0;
                return i + bit;
            }
            mask &= mask - 1;
        }
    }
    wide = wide || _mm256_movemask_epi8(seen) != 0;
    for (; i < text.size(); ++i) {
        wide = wide || static_cast<unsigned char>(base[i]) >= 0x80;
        if (i + length <= text.size() && equalsIgnoringCase(base + i, needle)) return i;
    }
    return std::string_view::npos;
}
#endif

std::size_t findIgnoringCase(std::string_view text, std::size_t from, std::string_view needle, bool& wide) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return findIgnoringCaseAvx2(text, from, needle, wide);
#endif
    for (std::size_t i = from; i < text.size(); ++i) {
        wide = wide || static_cast<unsigned char>(text[i]) >= 0x80;
        if (i + needle.size() <= text.size() && equalsIgnoringCase(text.data() + i, needle)) return i;
    }
    return std::string_view::npos;
}

// The character at `at` (UTF-8); none at the end or on a broken byte.
std::optional<UChar32> characterAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) return std::nullopt;
    UChar32 next = 0;
    auto i = static_cast<int32_t>(at);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), next);
    if (next < 0) return std::nullopt;
    return next;
}

// The characters beyond ASCII whose folded form holds an ASCII byte, or that are a mark and fold into
// something that is not (or the other way round): in a text holding one, where an ASCII needle matches
// can only be told from the folded text.
const std::vector<UChar32>& foldingIntoAscii() {
    static const std::vector<UChar32> found = [] {
        std::vector<UChar32> out;
        UErrorCode status = U_ZERO_ERROR;
        // A character folds into something else when case folding or canonical composition changes it:
        // the Greek question mark composes into ";" though it has no case.
        icu::UnicodeSet changing, composing;
        changing.applyIntPropertyValue(UCHAR_CHANGES_WHEN_CASEFOLDED, 1, status);
        composing.applyIntPropertyValue(UCHAR_NFC_QUICK_CHECK, UNORM_NO, status);
        if (U_FAILURE(status)) return out;
        changing.addAll(composing);
        for (int32_t r = 0; r < changing.getRangeCount(); ++r)
            for (UChar32 c = changing.getRangeStart(r); c <= changing.getRangeEnd(r); ++c) {
                if (c < 0x80) continue;
                icu::UnicodeString u = normalized(icu::UnicodeString(c), false);
                u.foldCase(U_FOLD_CASE_DEFAULT);
                u = normalized(u, true);
                bool ascii = false;
                for (int32_t k = 0; k < u.length(); ++k) ascii = ascii || u.charAt(k) < 0x80;
                if (ascii || u.isEmpty() || extendsCharacter(c) != extendsCharacter(u.char32At(0))) out.push_back(c);
            }
        return out;
    }();
    return found;
}

// Whether `text` holds none of foldingIntoAscii(): bytes beyond ASCII are decoded only where they are.
bool foldsApart(std::string_view text) {
    const auto& special = foldingIntoAscii();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto size = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= size) {
            std::uint64_t w;
            std::memcpy(&w, bytes + i, 8);
            if (!(w & kHighBits)) {
                i += 8;
                continue;
            }
        }
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c = 0;
        U8_NEXT(bytes, i, size, c);
        if (c >= 0 && std::binary_search(special.begin(), special.end(), c)) return false;
    }
    return true;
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

bool LocaleSearch::foldedContains(std::string_view text, std::string_view needle) const {
    if (needle.empty()) return true;
    const bool ascii = std::all_of(needle.begin(), needle.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x80 && !(b >= 'A' && b <= 'Z');
    });
    // Turkish folds ASCII's I apart; elsewhere ASCII letters fold to their small letters and nothing else.
    if (turkic_ || !ascii) return contains(fold(text), needle);
    const auto& special = foldingIntoAscii();
    const auto isSpecial = [&](UChar32 c) { return std::binary_search(special.begin(), special.end(), c); };
    bool wide = false;
    for (std::size_t at = findIgnoringCase(text, 0, needle, wide); at != std::string_view::npos;
         at = findIgnoringCase(text, at + 1, needle, wide)) {
        // A match counts unless a mark follows it; a character whose folded form is told apart decides there.
        const auto next = characterAt(text, at + needle.size());
        if (next && isSpecial(*next)) return contains(fold(text), needle);
        if (!next || !extendsCharacter(*next)) return true;
    }
    // No match as written: none folded either, unless a character folds into ASCII letters or out of a mark.
    if (!wide || foldsApart(text)) return false;
    return contains(fold(text), needle);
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
