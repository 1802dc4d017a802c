#pragma once

#include <string>
#include <string_view>

namespace nembit {

// Text search as the library does it: a text is folded once into a search key
// (case folded under the locale, canonically composed, accents kept) and each
// query is folded the same way, so a keystroke only scans bytes.
class LocaleSearch {
public:
    // An empty locale name means the process's current locale; only the
    // language matters (Turkish and Azeri fold the dotted and dotless i apart).
    explicit LocaleSearch(const std::string& localeName = {});

    // The search key of `text` (UTF-8): case-insensitive, accent-sensitive.
    std::string fold(std::string_view text) const;
    // fold() of `text` added to the end of `out`.
    void foldInto(std::string& out, std::string_view text) const;

    // Unicode lower case (no locale), canonically composed: the form in which
    // a lower-cased text is searched with canonically equivalent texts matching.
    static std::string lowercased(std::string_view text);

    // Whether `needle` occurs in `haystack`, both already in one folded form,
    // as whole characters: a match that ends before a combining mark of the
    // haystack (an accent on its last letter) does not count.
    static bool contains(std::string_view haystack, std::string_view needle);
    // contains(fold(text), foldedNeedle) without folding `text` where that can
    // be told apart: a needle of ASCII alone is looked for in `text` as it is,
    // letter case aside, unless `text` holds a character whose folded form
    // takes ASCII letters or a mark's place (ß, ﬁ, the Kelvin sign).
    bool foldedContains(std::string_view text, std::string_view foldedNeedle) const;
    // Whether every haystack that contains() `needle` also contains `previous`
    // (both folded): `needle` is `previous` and whole characters after it, as
    // when a query is typed on.
    static bool narrows(std::string_view needle, std::string_view previous);

    // The search of the current locale, made on first use.
    static const LocaleSearch& current();

private:
    bool turkic_ = false;
};

} // namespace nembit
