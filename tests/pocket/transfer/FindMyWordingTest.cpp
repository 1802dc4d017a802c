/*
 * Pins the exact wording shown around a lost or forgotten card, from how long ago it was seen to
 * the message a finder reads and the steps for resetting it. The tests pass plain values to free
 * functions and compare the strings that come back, so no card or running clock is involved.
 * Changing a sentence means changing it here too.
 */
#include "pocket/transfer/FindMyWording.h"

#include <gtest/gtest.h>

namespace nembit::test {
namespace {

using namespace FindMyWording;

TEST(FindMyWordingTest, RelativeTimeBands) {
    const Date now = Date::fromUnixSeconds(1'800'000'000);
    // The rows sit on both sides of the band edges. Units are cut, not rounded: 3599 / 60 is 59.98
    // and reads "59m ago", and one second more moves to hours. A time 30 seconds ahead of now
    // still reads "Just now".
    const struct {
        double secondsAgo;
        const char* text;
    } cases[] = {{59.9, "Just now"}, {60, "1m ago"},     {3599, "59m ago"}, {3600, "1h ago"},
                 {86399, "23h ago"}, {86400, "1d ago"},  {-30, "Just now"}, {0, "Just now"},
                 {86400.0 * 400, "400d ago"}};
    for (const auto& c : cases) EXPECT_EQ(relativeTime(now.adding(-c.secondsAgo), now), c.text) << c.secondsAgo;
}

TEST(FindMyWordingTest, LostCardMessageLines) {
    PocketLocationRecord withAddress{52.5, 13.375, Date{}, std::string("12 Main Street"), "PKT-1", -60};
    PocketLocationRecord noAddress = withAddress;
    noAddress.address.reset();
    // An address that is present but empty must read like an absent one: no "Last seen near" line,
    // while the map line stays.
    PocketLocationRecord emptyAddress = withAddress;
    emptyAddress.address = "";
    const std::string map = "Map: " + std::string(mapLinkBase) + "52.5,13.375";
    // The contact is trimmed at both ends, and one made of blanks alone drops its whole line. The
    // name goes in as typed, even with a line break inside.
    const struct {
        std::string name;
        std::optional<PocketLocationRecord> record;
        std::string contact;
        std::string message;
    } cases[] = {
        {"Pocket card", std::nullopt, "", "Looking for my Pocket card, a card-sized voice recorder."},
        {"Pocket card", std::nullopt, " \n\t ", "Looking for my Pocket card, a card-sized voice recorder."},
        {"Pocket card", std::nullopt, "  ann@example.org \n",
         "Looking for my Pocket card, a card-sized voice recorder.\nIf found, please contact: ann@example.org"},
        {"A, b\nc", withAddress, "Ann",
         "Looking for my A, b\nc, a card-sized voice recorder.\nLast seen near: 12 Main Street\n" + map +
             "\nIf found, please contact: Ann"},
        {"P", noAddress, "Ann", "Looking for my P, a card-sized voice recorder.\n" + map + "\nIf found, please contact: Ann"},
        {"P", emptyAddress, "", "Looking for my P, a card-sized voice recorder.\n" + map},
    };
    for (const auto& c : cases) EXPECT_EQ(lostCardMessage(c.name, c.record, c.contact), c.message);
}

TEST(FindMyWordingTest, CoordinatesAreWrittenInTheirShortestExactForm) {
    EXPECT_EQ(mapLink(52.5, -0.1), std::string(mapLinkBase) + "52.5,-0.1");
    EXPECT_EQ(geoLink(48.858370, 2.294481), "geo:48.85837,2.294481");
    // The sum is 0.30000000000000004 as a double, so a text cut to fewer digits would read back as
    // a different number.
    EXPECT_EQ(std::stod(shortestDecimal(0.1 + 0.2)), 0.1 + 0.2);
}

TEST(FindMyWordingTest, ForgetTextsEndWithTheWholeResetStepsAndInstructionsAreFixed) {
    for (auto outcome : {PocketForgetOutcome::nothingSent, PocketForgetOutcome::heldBack,
                         PocketForgetOutcome::cardEndedLink, PocketForgetOutcome::unconfirmed}) {
        const std::string text = forgetOutcomeText(outcome);
        EXPECT_TRUE(text.ends_with(": " + std::string(resetOnCard))) << text;
        EXPECT_EQ(forgetStatusText(outcome), text);
    }
    EXPECT_EQ(&resetInstructions(), &resetInstructions());
    EXPECT_EQ(resetInstructions().size(), 772u);
    EXPECT_EQ(forgetStatusText(std::nullopt), resetInstructions());
    EXPECT_TRUE(forgetConfirmMessage(true, "computer").ends_with("to this computer first: the reset erases them."));
    EXPECT_EQ(forgetConfirmMessage(false, "computer").find("computer"), std::string::npos);
    EXPECT_TRUE(forgetConfirmMessage(false, "computer").ends_with("until the card is reset."));
}

} // namespace
} // namespace nembit::test
