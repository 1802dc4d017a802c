#include "app/NembitVersion.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(NembitVersion, NormalisesTheCommitEntry) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {"3f9a2c1", "3f9a2c1"},
        {"  3f9a2c1\n", "3f9a2c1"},
        {"3f9a2c1+", "3f9a2c1+"},
        {"\t3f9a2c1+ \n", "3f9a2c1+"},
        {"3f9a2c1++", std::nullopt},
        {"3F9A2C1", std::nullopt},
        {"3f9a2c", std::nullopt},
        {"3f9a2c12", std::nullopt},
        {"3f9a2cg", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [raw, expected] : cases) {
        EXPECT_EQ(NembitVersion::normalisedCommit(raw), expected) << (raw ? *raw : "<none>");
    }
}

TEST(NembitVersion, DisplayTextAndBuildLine) {
    EXPECT_EQ(NembitVersion::displayText(std::nullopt), "v1.00");
    EXPECT_EQ(NembitVersion::displayText(std::string("3f9a2c1")), "v1.00 \u00B7 3f9a2c1");
    const std::string line = NembitVersion::buildLine();
    EXPECT_EQ(line.rfind("[nembit-mac] build v1.00", 0), 0u);
    // The build's own commit is taken from git; when present it is normalised.
    if (auto commit = NembitVersion::gitCommit()) {
        EXPECT_EQ(line, "[nembit-mac] build v1.00 \u00B7 " + *commit);
    }
}

} // namespace
} // namespace nembit
