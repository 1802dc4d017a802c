/*
 * Tests the settings model for calendars and Teams against a rig with a hand-drained main
 * executor, a temporary folder and a fake Teams that keeps the cards it is sent. Wording is
 * checked through static functions without the rig. The other tests act on the model and then read
 * the outcome from it and from the connections manager behind it. Imports and test cards end later
 * than the call that starts them, so a test drains the executor until the busy flag falls before
 * it reads the result.
 */
#include "settings/ConnectionsSettingsModel.h"
#include "support/ConnectionsRig.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nembit {
namespace {

using Provider = ConnectionsSettingsModel::Provider;

class ConnectionsSettingsModelTest : public ::testing::Test {
protected:
    test::ConnectionsRig rig;
    // These are aliases into rig, so rig has to stay declared above them. The model comes last: it
    // is built from the others and destroyed before them.
    test::ManualMain& main = rig.main;
    test::TempDir& dir = rig.dir;
    AppSettings& settings = rig.settings;
    test::FakeTeams& teams = rig.teams;
    ConnectionsManager& connections = rig.connections;
    // Read through the lambda at call time, so a test can change it after the model has been
    // built.
    bool offline = false;
    ConnectionsSettingsModel model{{connections, &settings, [this] { return offline; }}};
};

TEST(ConnectionsSettingsWording, CountsAndImportOutcomes) {
    const struct {
        std::size_t count;
        const char* text;
    } counts[] = {{0, "None imported"}, {1, "1 calendar"}, {3, "3 calendars"}, {1200, "1200 calendars"}};
    for (const auto& c : counts) EXPECT_EQ(ConnectionsSettingsModel::countText(c.count), c.text);

    // Two cases find 0 calendars and differ only in refused, which picks the message about access
    // over the one about an empty folder.
    const struct {
        bool refused;
        int found;
        Toast::Kind kind;
        std::string message;
    } imports[] = {
        {false, 1, Toast::Kind::success, "Imported 1 calendar."},
        {false, 4, Toast::Kind::success, "Imported 4 calendars."},
        {false, 0, Toast::Kind::failure, "No calendars were found in the calendar folder."},
        {true, 0, Toast::Kind::failure,
         "Calendar access is not allowed. Choose a calendar folder nembit can read, under Calendar folder above."},
    };
    for (const auto& i : imports) {
        const Toast notice = ConnectionsSettingsModel::importNotice(i.refused, i.found);
        EXPECT_EQ(notice.message, i.message);
        EXPECT_EQ(notice.kind, i.kind) << i.message;
    }
    EXPECT_EQ(ConnectionsSettingsModel::removeAllTitle(Provider::google), "Remove every Google Calendar calendar?");
    EXPECT_EQ(ConnectionsSettingsModel::removeAllTitle(Provider::outlook), "Remove every Local and CalDAV calendar?");
}

TEST_F(ConnectionsSettingsModelTest, AddingByNameTrimsReportsAndClosesTheSheet) {
    model.beginAdding(Provider::google);
    ASSERT_EQ(model.addingTo(), Provider::google);
    model.setDraftName(" \n\t");
    EXPECT_FALSE(model.canAdd()) << "a blank name cannot be added";
    // Called although canAdd() is false, to show that the model itself refuses a blank name and
    // does not rely on a disabled button.
    model.addCalendar();
    EXPECT_TRUE(connections.googleCalendars().empty());
    model.setDraftName("  Team planning \n");
    model.addCalendar();
    ASSERT_EQ(connections.googleCalendars().size(), 1u);
    EXPECT_EQ(connections.googleCalendars()[0].name, "Team planning");
    EXPECT_TRUE(connections.outlookCalendars().empty()) << "only the chosen list";
    EXPECT_FALSE(model.addingTo().has_value()) << "the sheet closes";
    ASSERT_TRUE(model.calendarNotice());
    EXPECT_EQ(model.calendarNotice()->message, "Added Team planning.");
    EXPECT_EQ(model.draftName(), "  Team planning \n") << "kept until the next Add… empties it";
    model.beginAdding(Provider::outlook);
    EXPECT_EQ(model.draftName(), "");
    model.cancelAdding();
    EXPECT_TRUE(connections.outlookCalendars().empty()) << "Cancel adds nothing";
}

TEST_F(ConnectionsSettingsModelTest, AnImportCountsEveryCalendarFoundAndDoublesNone) {
    model.importCalendars();
    EXPECT_TRUE(model.isImporting());
    EXPECT_FALSE(model.calendarNotice()) << "an import clears the last notice";
    ASSERT_TRUE(main.executor().drainUntil([&] { return !model.isImporting(); }));
    EXPECT_EQ(model.calendarNotice()->message, "No calendars were found in the calendar folder.");

    test::writeFile(dir / "work/displayname", "Work");
    test::writeFile(dir / "gmail/home/displayname", "Home");
    // The second round reads the same folders again. The message counts what was found, so it
    // still says 2, while each list stays at one calendar.
    for (int round = 0; round < 2; ++round) {
        model.importCalendars();
        ASSERT_TRUE(main.executor().drainUntil([&] { return !model.isImporting(); }));
        EXPECT_EQ(model.calendarNotice()->message, "Imported 2 calendars.");
        EXPECT_EQ(model.calendarNotice()->kind, Toast::Kind::success);
        EXPECT_EQ(model.calendars(Provider::outlook).size(), 1u) << "round " << round;
        EXPECT_EQ(model.calendars(Provider::google).size(), 1u) << "round " << round;
    }
}

TEST_F(ConnectionsSettingsModelTest, TheTestCardIsNotSentOfflineAndTheButtonWaitsForTheAnswer) {
    ASSERT_TRUE(connections.connectTeams("https://acme.webhook.office.com/x", "", ""));
    EXPECT_EQ(model.teamsSummary(), "Microsoft Teams \u203A channel");
    offline = true;
    // Offline the busy flag stays down, so the checks can follow without draining, and the refusal
    // is kept as a failed ping.
    model.sendTestCard();
    EXPECT_TRUE(teams.cards.empty());
    EXPECT_FALSE(model.isTestingTeams());
    EXPECT_EQ(connections.teamsLastPingStatus(), "No network, so the test card was not sent.");
    EXPECT_TRUE(connections.teamsLastPingFailed());

    offline = false;
    model.sendTestCard();
    EXPECT_TRUE(model.isTestingTeams());
    // Pressed again while the first card is still pending. Both calls come before the drain, so a
    // second card would show up in the count.
    model.sendTestCard();
    ASSERT_TRUE(main.executor().drainUntil([&] { return !model.isTestingTeams(); }));
    EXPECT_EQ(teams.cards.size(), 1u) << "one card while one is on its way";
    EXPECT_EQ(connections.teamsLastPingStatus(), "Test card sent to your channel.");
}

} // namespace
} // namespace nembit
