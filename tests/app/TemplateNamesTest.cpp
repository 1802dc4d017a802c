/*
 * Checks that an old template name gives its current one and that other names come back unchanged.
 */
#include "app/TemplateNames.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(TemplateNames, OldNamesMapOnceToCurrentOnes) {
    EXPECT_EQ(TemplateNames::current("Auto Detect"), "Let nembit choose");
    EXPECT_EQ(TemplateNames::current("BANT Analysis"), "Qualifying a lead");
    EXPECT_EQ(TemplateNames::current("Meeting"), "Meeting");
    EXPECT_EQ(TemplateNames::current("quick memo"), "quick memo");
    // No current name may itself be an old one, or a single lookup would not be enough.
    for (const auto& [old, current] : TemplateNames::renamed())
        EXPECT_FALSE(TemplateNames::renamed().contains(current)) << current << " would be renamed again";
}

} // namespace
} // namespace nembit
