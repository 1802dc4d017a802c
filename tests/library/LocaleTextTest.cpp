#include "library/LocaleCollator.h"
#include "library/LocaleSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace nembit {
namespace {

TEST(LocaleSearch, ContainmentIgnoresCaseButNotAccents) {
    const LocaleSearch search("en_AU");
    struct Case {
        const char* text;
        const char* query;
        bool found;
    } cases[] = {
        {"Quarterly Budget Review", "budget", true},
        {"quarterly budget review", "BUDGET", true},
        {"Résumé of the call", "résumé", true},
        {"RÉSUMÉ OF THE CALL", "résumé", true},
        {"Résumé of the call", "resume", false},
        {"Café opening", "cafe", false}, // the match would end before the accent
        {"Cafe opening", "café", false},
        {"Straße", "STRASSE", true},               // full case folding
        {"Cafe\u0301 opening", "caf\u00E9", true}, // canonically equivalent spellings
        {"caf\u00E9 opening", "cafe\u0301", true},
        {"Team call", "team  call", false}, // inner spaces count
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocaleSearch::contains(search.fold(c.text), search.fold(c.query)), c.found)
            << c.text << " / " << c.query;
}

TEST(LocaleSearch, FindsANeedleAtEveryPlaceOfLongText) {
    // Long texts are scanned many bytes at a time; every offset and every
    // length around those blocks must behave like a plain search.
    for (const std::string needle : {"qz", "quokka", "a-much-longer-needle-than-one-block-of-bytes"}) {
        for (std::size_t size = needle.size(); size < 140; ++size) {
            for (std::size_t at = 0; at + needle.size() <= size; ++at) {
                std::string text(size, 'q');
                text.replace(at, needle.size(), needle);
                ASSERT_TRUE(LocaleSearch::contains(text, needle)) << needle << " " << size << " " << at;
                std::string near = text;
                near[at + needle.size() - 1] = 'y';
                ASSERT_EQ(LocaleSearch::contains(near, needle), near.find(needle) != std::string::npos)
                    << needle << " " << size << " " << at;
            }
        }
    }
}

// Texts searched as they are, without folding them first, answer as their
// folded form does: letter case aside, accents and marks kept, and the
// characters whose folded form is ASCII (ß, ligatures, the Kelvin sign, the
// long s) or that stop being a mark (the Greek iota subscript) found as folded.
TEST(LocaleSearch, ATextSearchedAsItIsAnswersAsItsFoldedForm) {
    const LocaleSearch english("en_AU");
    const LocaleSearch turkish("tr_TR");
    const char* texts[] = {"Weekly JAM session", "Straße 5", "\uFB01nance review", "\u212Aelvin scale",
                           "\u017Ftop here", "Café opening", "Cafe\u0301 opening", "a\u0345x", "ISPARTA and Izmir",
                           "jam\u0301 bands", "ab\xFF\xFE" "cd", "\xE2\x80\x9CQuoted\xE2\x80\x9D text", "",
                           "x\u0307y", "\u0130stanbul"};
    const char* queries[] = {"jam", "JAM s", "strasse", "fin", "kelvin", "stop", "cafe", "café", "a", "ax", "isparta",
                             "izmir", "jam", "ab", "cd", "quoted", "x", "y", "istanbul", "i", "\u0131zmir"};
    for (const LocaleSearch* search : {&english, &turkish})
        for (const char* text : texts)
            for (const char* query : queries) {
                const std::string needle = search->fold(query);
                EXPECT_EQ(search->foldedContains(text, needle), LocaleSearch::contains(search->fold(text), needle))
                    << text << " / " << query << (search == &turkish ? " (Turkish)" : "");
            }
}

// Every character of Unicode, alone and between two letters, answers as its folded form does when searched
// as it is: those that fold into ASCII without having a case, as the Greek question mark composes into ";"
// and the varia into "`", as well as those whose case folds into it.
TEST(LocaleSearch, EveryCharacterSearchedAsItIsAnswersAsItsFoldedForm) {
    const LocaleSearch search("en_AU");
    const auto utf8 = [](char32_t c) {
        std::string out;
        if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
        }
        out += char(0x80 | (c & 0x3F));
        return out;
    };
    const auto asTyped = [](const std::string& needle) {
        return !needle.empty() && std::all_of(needle.begin(), needle.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80 && !std::isupper(static_cast<unsigned char>(c));
        });
    };
    std::vector<std::string> apart;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string character = utf8(c);
        const std::string folded = search.fold(character);
        std::vector<std::string> needles{"x", "y"};
        if (asTyped(folded)) needles.insert(needles.end(), {folded, "x" + folded + "y"});
        for (const std::string& text : {character, "x" + character + "y"}) {
            const std::string whole = search.fold(text);
            for (const std::string& needle : needles)
                if (search.foldedContains(text, needle) != LocaleSearch::contains(whole, needle)) {
                    char name[16];
                    std::snprintf(name, sizeof name, "U+%04X", unsigned(c));
                    apart.push_back(std::string(name) + " / " + needle);
                }
        }
    }
    EXPECT_TRUE(apart.empty()) << apart.size() << " apart, the first: " << (apart.empty() ? "" : apart.front());
}

TEST(LocaleSearch, FindsANeedleAsItIsInEveryCaseAtEveryPlaceOfLongText) {
    const LocaleSearch search("en_AU");
    for (const std::string needle : {"q", "qz", "quokka", "a-much-longer-needle-than-one-block-of-bytes"}) {
        std::string upper = needle;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        for (std::size_t size = needle.size(); size < 140; ++size) {
            for (std::size_t at = 0; at + needle.size() <= size; ++at) {
                std::string text(size, 'y');
                text.replace(at, needle.size(), at % 2 ? upper : needle);
                ASSERT_TRUE(search.foldedContains(text, needle)) << needle << " " << size << " " << at;
                std::string near = text;
                near[at + needle.size() - 1] = '~';
                ASSERT_FALSE(search.foldedContains(near, needle)) << needle << " " << size << " " << at;
            }
        }
    }
}

TEST(LocaleSearch, TurkishFoldsTheDottedAndDotlessIApart) {
    const LocaleSearch turkish("tr_TR");
    const LocaleSearch english("en_US");
    // In Turkish, "I" is the capital of "ı", not of "i".
    EXPECT_TRUE(LocaleSearch::contains(turkish.fold("ISPARTA"), turkish.fold("ısparta")));
    EXPECT_FALSE(LocaleSearch::contains(turkish.fold("ISPARTA"), turkish.fold("isparta")));
    EXPECT_TRUE(LocaleSearch::contains(english.fold("ISPARTA"), english.fold("isparta")));
}

// Plain ASCII is folded eight bytes at a time; the letters' neighbours stay as
// they are, and text that turns out not to be ASCII is folded whole.
TEST(LocaleSearch, FoldsEveryLetterAndOnlyLetters) {
    const LocaleSearch search("en_AU");
    const std::pair<const char*, const char*> cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"},
        {"@[`{ AZ az 09 ~\x7F", "@[`{ az az 09 ~\x7F"},
        {"QUARTERLY\tBUDGET", "quarterly\tbudget"},
        {"ABCDEFGH\u00C9COLE", "abcdefgh\u00E9cole"},
        {"ABCDEFGHIJKLMNOP\u00DF", "abcdefghijklmnopss"},
        {"", ""},
    };
    for (const auto& [text, folded] : cases) EXPECT_EQ(search.fold(text), folded) << text;
}

TEST(LocaleSearch, LowerCase) { EXPECT_EQ(LocaleSearch::lowercased("ÉCOLE Straße"), "école straße"); }

TEST(LocaleCollator, OrdersIgnoringCaseAndKeepingAccents) {
    const LocaleCollator collator("en_US");
    EXPECT_EQ(collator.compare("Alpha", "alpha"), 0);
    EXPECT_LT(collator.compare("alpha", "Beta"), 0);
    EXPECT_NE(collator.compare("resume", "résumé"), 0);
    std::vector<std::string> names{"beta", "Alpha", "alpha", "ALPHA", "Émile", "zed"};
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return collator.less(a, b); });
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "ALPHA", "beta", "Émile", "zed"}));
}

} // namespace
} // namespace nembit
