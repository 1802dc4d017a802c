/*
 * Checks the UTF-8 text helpers with tables of input and expected output: trimming, validation,
 * repair of broken bytes and removal of control characters. Broken input is part of most tables,
 * since these helpers have to give a defined result for it.
 */
#include "base/Text.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(Text, TrimmingKeepsOrDropsLineBreaksByRule) {
    struct Case {
        std::string in;
        std::string trimmed;
        std::string trimmedSpaces;
    };
    // U+2028 and U+0085 count as line breaks, U+00A0 and U+2003 as spaces. trimmedSpaces stops at
    // a line break, so " \n " keeps its "\n" while trimmed leaves nothing.
    const Case cases[] = {
        {"  a b  ", "a b", "a b"},
        {"\n a \r\n", "a", "\n a \r\n"},
        {"\t\u00A0x\u2003", "x", "x"},
        {"\u2028x\u0085", "x", "\u2028x\u0085"},
        {"", "", ""},
        {" \n ", "", "\n"},
        {"\xff bad \xfe", "\xff bad \xfe", "\xff bad \xfe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(text::trimmed(c.in), c.trimmed);
        EXPECT_EQ(text::trimmedSpaces(c.in), c.trimmedSpaces);
    }
    EXPECT_TRUE(text::isBlank(" \n\t"));
    EXPECT_FALSE(text::isBlankOfSpaces(" \n\t"));
}

TEST(Text, Utf8Validity) {
    EXPECT_TRUE(text::isValidUtf8("plain \u00E9\u203A"));
    EXPECT_FALSE(text::isValidUtf8("\xc3"));
    EXPECT_FALSE(text::isValidUtf8("\xed\xa0\x80")); // a lone surrogate
}

TEST(Text, IllFormedUtf8BecomesReplacementCharacters) {
    // A cut-off but valid start such as E2 82 becomes one U+FFFD. In ED A0 80 the second byte may
    // not follow the first, so each of the three bytes is replaced.
    const std::string cases[][2] = {
        {"plain \u00E9\u203A", "plain \u00E9\u203A"},
        {"caf\xe9 au lait", "caf\uFFFD au lait"},
        {"cut \xe2\x82", "cut \uFFFD"},
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"\xff\xfe", "\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        const std::string cleaned = text::withValidUtf8(c[0]);
        EXPECT_EQ(cleaned, c[1]);
        EXPECT_TRUE(text::isValidUtf8(cleaned));
    }
}

// Mended: bidirectional controls go with the other control characters from text shown from outside.
TEST(Text, ControlsAreRemovedFromTextShownFromOutside) {
    // Only the control character itself goes, so an escape sequence leaves its printable "[2J"
    // behind.
    const std::pair<std::string, std::string> cases[] = {
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069x", "x"},
        {"bell\a, escape\x1b[2J, delete\x7f, next line\u0085.", "bell, escape[2J, delete, next line."},
        {"two\nlines\tand a tab\r", "two\nlines\tand a tab"},
        {"caf\u00E9 \u05E9\u05DC\u05D5\u05DD \u200F marks stay", "caf\u00E9 \u05E9\u05DC\u05D5\u05DD \u200F marks stay"},
        {"bad \xff byte", "bad \uFFFD byte"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(text::withoutControls(in), out) << in;
}

} // namespace
} // namespace nembit
