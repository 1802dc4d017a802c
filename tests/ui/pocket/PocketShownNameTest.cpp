/*
 * Checks that PocketShownName::of keeps markup as plain characters, drops the direction override
 * and the control character, turns line breaks and tabs into spaces, and cuts 60 characters to 48
 * plus an ellipsis.
 */
#include "ui/pocket/PocketShownName.h"

#include <gtest/gtest.h>

namespace nembit::test {
namespace {

TEST(PocketShownNameTest, NamesFromTheAirAreOneCleanShortLine) {
    const struct {
        std::string name;
        QString shown;
    } cases[] = {
        {"PKT-7F3A", "PKT-7F3A"},
        {"PKT<b>9</b>", "PKT<b>9</b>"},
        {"PKT\u202Eevil\x07", "PKTevil"},
        {"two\nlines\tand tab", "two lines and tab"},
        {std::string(60, 'x'), QString(48, 'x') + QStringLiteral("…")},
    };
    for (const auto& c : cases) EXPECT_EQ(PocketShownName::of(c.name), c.shown) << c.name;
}

} // namespace
} // namespace nembit::test
