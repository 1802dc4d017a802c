/*
 * Checks that a raw commit string is either brought into one normal form or rejected, and that the
 * display text and the build line are put together from the version and that commit.
 */
#include "app/NembitVersion.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(NembitVersion, NormalisedCommit) {
    struct Case {
        std::optional<std::string> raw;
        std::optional<std::string> expected;
    };
    // Once outer whitespace is gone, exactly seven lowercase hex digits with at most one trailing
    // "+" pass. "3f9a2c" has six digits and "3f9a2c1d" eight, so both give nullopt.
    const Case cases[] = {
        {"3f9a2c1", "3f9a2c1"},
        {"  3f9a2c1\n", "3f9a2c1"},
        {"3f9a2c1+", "3f9a2c1+"},
        {"\t3f9a2c1+ \r\n", "3f9a2c1+"},
        {"3f9a2c1++", std::nullopt},
        {"+3f9a2c1", std::nullopt},
        {"+", std::nullopt},
        {"3F9A2C1", std::nullopt},
        {"3f9a2c", std::nullopt},
        {"3f9a2c1d", std::nullopt},
        {"3f9a2cg", std::nullopt},
        {"3f9a 2c1", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw.value_or("<none>"));
        EXPECT_EQ(NembitVersion::normalisedCommit(c.raw), c.expected);
    }
}

TEST(NembitVersion, DisplayTextAndBuildLine) {
    EXPECT_EQ(NembitVersion::displayText(std::nullopt), "v1.00");
    EXPECT_EQ(NembitVersion::displayText(std::string("3f9a2c1+")), "v1.00 \u00B7 3f9a2c1+");
    EXPECT_EQ(NembitVersion::buildLine(), "[nembit] build " + NembitVersion::displayText());
    // The commit of this very build, when there is one, is in normal form.
    if (auto commit = NembitVersion::gitCommit()) {
        // Normalising a second time must change nothing.
        EXPECT_EQ(NembitVersion::normalisedCommit(*commit), commit);
    }
}

} // namespace
} // namespace nembit
