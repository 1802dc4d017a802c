#include "base/Graphemes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nembit {
namespace {

struct Case {
    std::string text;
    std::size_t characters;
};

TEST(GraphemesTest, CountsWhatTheUserSeesInMixedText) {
    const std::vector<Case> cases{
        {"", 0},
        {"plain ascii", 11},
        {"line\r\nbreak", 10},
        {"e\u0301", 1},                                   // a mark binds to the ASCII letter before it
        {"cafe\u0301 au lait", 12},
        {"a\u200Db", 2},                                  // a joiner binds to the character before it only
        {"\U0001F469\u200D\U0001F4BB at work", 9},       // one person at a computer
        {"\U0001F1E6\U0001F1FA\U0001F1F3\U0001F1FF", 2}, // two flags
        {"x\r\n\u00E9\r\ny", 5},                          // CR LF on either side of a non-ASCII letter
        {"3:04\u202FPM, 30 min", 15},
        {"\u00E9a\u00E9a\u00E9", 5},                      // non-ASCII runs one ASCII letter apart
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::graphemeCount(c.text), c.characters) << c.text;
        EXPECT_EQ(text::graphemeBoundaries(c.text).size(), c.characters + 1) << c.text;
    }
    const auto bounds = text::graphemeBoundaries("ae\u0301\r\nb");
    EXPECT_EQ(bounds, (std::vector<std::size_t>{0, 1, 4, 6, 7}));
    EXPECT_EQ(text::graphemePrefix("cafe\u0301!", 4), "cafe\u0301");
}

} // namespace
} // namespace nembit
