/*
 * Checks what is read from the opening words of a recording: the name of a notes template and the
 * id of a client folder. One detect call returns both, and each is empty when nothing matches.
 */
#include "notes/SpokenIntentDetector.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

ClientFolder folder(std::string name) {
    ClientFolder f;
    f.id = Uuid::random();
    f.name = std::move(name);
    return f;
}

TEST(SpokenIntentDetectorTest, TheFirstRowWithACueInTheOpeningWins) {
    // The row with 600 filler characters holds a cue that works elsewhere, so it shows that only
    // the start of the text is searched.
    const struct {
        std::string opening;
        std::optional<std::string> name;
    } cases[] = {
        {"Okay, standup, this is a meeting with the team", "Stand-up"},
        {"Notes from today's lessons", "Teaching notes"},
        {"Welcome to the IT team meeting", "IT team meeting"},
        {std::string(600, 'x') + " standup", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SpokenIntentDetector::detect(c.opening, {}).templateName, c.name) << c.opening;
    EXPECT_EQ(SpokenIntentDetector::spokenTemplates().size(), 27u);
}

TEST(SpokenIntentDetectorTest, TheLongestFolderNameSpokenIsFound) {
    const auto acme = folder("Acme");
    const auto acmeLabs = folder("Acme Labs");
    const auto short2 = folder("AB");
    EXPECT_EQ(SpokenIntentDetector::detect("A call for acme labs about ab", {acme, short2, acmeLabs}).clientFolderId,
              acmeLabs.id);
    // "AB" is spoken here and has no rival, so it is refused for being too short.
    EXPECT_EQ(SpokenIntentDetector::detect("ab here", {short2}).clientFolderId, std::nullopt);
    // Outer spaces in the folder's name and differences in case do not prevent a match.
    EXPECT_EQ(SpokenIntentDetector::detect("ACME called", {folder("  acme ")}).clientFolderId.has_value(), true);
}

} // namespace
} // namespace nembit
