/*
 * Exercises ConnectionsManager over real settings and calendar classes, with a memory-backed
 * keychain, a fake Teams sender and a temporary calendar folder. launch() rebuilds the settings
 * and the manager over the same defaults and keychain, so whatever a test reads after a second
 * launch has been through storage. Calendars are laid out on disk first and then read by import(),
 * which pumps the main executor until the answer arrives. Tests that seed defaults by hand do so
 * before launch(), because the manager takes them up as it is built.
 */
#include "account/CalendarManager.h"
#include "account/ConnectionsManager.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "platform/calendar/VdirCalendarStore.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/FakeCaptureServices.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using test::writeFile;

class ConnectionsManagerTest : public ::testing::Test {
protected:
    test::ManualMain main;
    test::TempDir dir;
    FakeClock clock;
    ThreadPoolExecutor work{1, "connections-test"};
    UserDefaults defaults{""};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings>(defaults, keychain, AppSettings::SupportedModels{}, clock);
    test::FakeTeams teams;
    VdirCalendarStore store{dir.path()};
    std::unique_ptr<ConnectionsManager> connections;
    // The calendar manager is built before any ConnectionsManager exists, so the lambda looks at
    // `connections` when it is called and gives an empty list until launch() has run.
    std::unique_ptr<CalendarManager> calendar = std::make_unique<CalendarManager>(CalendarManager::Dependencies{
        store, [this] { return connections ? connections->connectedCalendars() : std::vector<ConnectedCalendar>{}; },
        clock, work, "UTC"});

    // Stands for an app restart. The reference returned by an earlier launch() dies here, so a
    // test has to go on with the new one.
    ConnectionsManager& launch() {
        // The old manager was handed *settings, so it goes before that settings object is
        // replaced.
        connections.reset();
        settings = std::make_unique<AppSettings>(defaults, keychain, AppSettings::SupportedModels{}, clock);
        connections = std::make_unique<ConnectionsManager>(
            ConnectionsManager::Dependencies{*settings, defaults, teams, *calendar});
        return *connections;
    }
    // Needs launch() first. The callback writes to a local, so this must not return before the
    // answer; if draining ends without one, value() throws and the test fails.
    CalendarImportResult import() {
        std::optional<CalendarImportResult> result;
        connections->importCalendars([&](CalendarImportResult r) { result = r; });
        main.executor().drainUntil([&] { return result.has_value(); });
        return result.value();
    }
    // The first part of `path` is the account folder and the file's text is the calendar's title:
    // "icloud/home" with "Home" gives a calendar Home from icloud. A path of one part, such as
    // "local", has no account folder.
    void calendarFolder(const std::string& path, const std::string& title) {
        writeFile(dir / path / "displayname", title);
    }
};

TEST(TeamsWebhook, AddressesAreCheckedInOrder) {
    struct Case {
        const char* url;
        std::optional<std::string> message;
    };
    // Each row passes the checks before the one it fails: blank after trimming, not a URL, not
    // https, no host, unknown host. The http row has an accepted host and still gets the https
    // message. Hosts match without regard to case, port or user part, and only at a dot:
    // "evilwebhook.office.com" ends in an accepted name but is no subdomain of it. nullopt means
    // accepted.
    const Case cases[] = {
        {"  \n", "Enter the incoming webhook URL from your Teams channel."},
        {"webhook.office.com/abc", "That is not a valid URL."},
        {"https://exa mple.com", "That is not a valid URL."},
        {"http://x.webhook.office.com/a", "The webhook must use https so meeting contents are encrypted in transit."},
        {"https:///path", "That URL has no host."},
        {"https://ACME.WEBHOOK.OFFICE.COM/webhookb2/x", std::nullopt},
        {" https://webhook.office365.com/x ", std::nullopt},
        {"https://prod-1.westus.logic.azure.com:443/workflows/x", std::nullopt},
        {"https://user@outlook.office.com/x", std::nullopt},
        {"https://evilwebhook.office.com/x",
         "evilwebhook.office.com is not a Microsoft webhook host. Expected a webhook.office.com, outlook.office.com or "
         "Power Automate URL."},
        {"https://Webhook.Office.Com.evil.example/x",
         "webhook.office.com.evil.example is not a Microsoft webhook host. Expected a webhook.office.com, "
         "outlook.office.com or Power Automate URL."},
    };
    for (const auto& c : cases) EXPECT_EQ(ConnectionsManager::validateTeamsWebhookURL(c.url), c.message) << c.url;
}

TEST_F(ConnectionsManagerTest, TeamsConnectionIsSavedTrimmedAndTestedWithACard) {
    auto& c = launch();
    // A refused address leaves the manager unconnected, with nothing to undo before the next
    // attempt.
    EXPECT_FALSE(c.connectTeams("https://example.com/hook", "Team", "Channel"));
    EXPECT_FALSE(c.isTeamsConnected());
    ASSERT_TRUE(c.connectTeams("  https://acme.webhook.office.com/x  ", " Product ", ""));
    EXPECT_EQ(settings->teamsWebhookUrl(), "https://acme.webhook.office.com/x");
    EXPECT_EQ(c.teamsTeamName(), "Product");

    std::optional<std::string> status;
    c.sendTeamsTestCard([&](std::optional<std::string> text, std::exception_ptr e) {
        EXPECT_FALSE(e);
        status = text;
    });
    main.drain();
    EXPECT_EQ(status, "Test card sent to your channel.");
    ASSERT_EQ(teams.cards.size(), 1u);
    EXPECT_EQ(teams.cards[0].title, "Test from nembit");
    EXPECT_EQ(teams.cards[0].source, "Settings");

    // From here the fake refuses cards. The failure has to show up twice: as the callback's
    // exception and as the kept ping status that the settings screen can read later.
    teams.failure = "The channel refused the card.";
    std::exception_ptr failure;
    c.sendTeamsTestCard([&](std::optional<std::string>, std::exception_ptr e) { failure = e; });
    main.drain();
    EXPECT_TRUE(failure);
    EXPECT_TRUE(c.teamsLastPingFailed());
    EXPECT_EQ(c.teamsLastPingStatus(), "The channel refused the card.");

    // `c` refers to a destroyed manager from this line on. The empty channel name must come back
    // as empty and not as the default "Meeting Summaries", which is for a name that was never
    // stored.
    auto& again = launch();
    EXPECT_EQ(again.teamsChannelName(), "") << "an empty channel name stays empty";
    EXPECT_EQ(again.teamsTeamName(), "Product");
    again.disconnectTeams();
    EXPECT_FALSE(again.isTeamsConnected());
    EXPECT_FALSE(defaults.contains("nembit_teams_team_name"));
    failure = nullptr;
    again.sendTeamsTestCard([&](std::optional<std::string>, std::exception_ptr e) { failure = e; });
    // Nothing is drained before this check: with no webhook saved, the callback runs inside the
    // call itself. `failure` was cleared above so that the earlier refusal cannot satisfy it.
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "No Teams webhook URL is saved.");
    }
}

TEST_F(ConnectionsManagerTest, StartUpNamesAndTheOldSwitch) {
    // A webhook stored without names gets the default team and channel names, and the old switch
    // moves to the new key: false is carried over and the old key removed.
    defaults.setString("teamsWebhookUrl", "https://acme.webhook.office.com/x");
    defaults.setBool("nembit_teams_auto_dispatch", false);
    auto& c = launch();
    EXPECT_EQ(c.teamsTeamName(), "Microsoft Teams");
    EXPECT_EQ(c.teamsChannelName(), "Meeting Summaries");
    EXPECT_FALSE(c.sendSummariesToTeams());
    EXPECT_EQ(defaults.boolean("sendSummariesToTeams"), false);
    EXPECT_FALSE(defaults.contains("nembit_teams_auto_dispatch"));

    // The old key is removed again, this time holding a string, but the false already under the
    // new key wins over it.
    defaults.setString("nembit_teams_auto_dispatch", "yes");
    launch();
    EXPECT_FALSE(defaults.contains("nembit_teams_auto_dispatch"));
    EXPECT_EQ(defaults.boolean("sendSummariesToTeams"), false) << "a value already there stays";
}

TEST_F(ConnectionsManagerTest, ImportSplitsCalendarsByAccountAndNeverListsOneTwice) {
    calendarFolder("Google Workspace/work", "Work");
    calendarFolder("GMAIL/family", "Family");
    calendarFolder("icloud/home", "Home");
    calendarFolder("icloud/home-copy", "Home");
    calendarFolder("local", "Local");
    auto& c = launch();
    // The second number counts calendars found outside Google accounts, the third those in them.
    // home, home-copy and local make 3, although the two named Home are then listed as one; work
    // and family make 2, so "GMAIL" is recognised despite its capitals.
    EXPECT_EQ(import(), (CalendarImportResult{false, 3, 2}));
    // The label joins the distinct sources, so icloud appears once for its two folders, and a
    // calendar with no account folder counts as "On this computer".
    EXPECT_EQ(c.outlookAccountEmail(), "icloud, On this computer");
    EXPECT_EQ(c.googleAccountEmail(), "GMAIL, Google Workspace");
    ASSERT_EQ(c.outlookCalendars().size(), 2u) << "two calendars of one name and source are listed once";
    EXPECT_TRUE(c.isOutlookConnected() && c.isGoogleConnected());
    const auto firstIds = c.outlookCalendars()[0].id;

    // A second import reports what it found, not what it added, so the counts repeat while the
    // lists stay the same length.
    EXPECT_EQ(import(), (CalendarImportResult{false, 3, 2}));
    EXPECT_EQ(c.outlookCalendars().size(), 2u);
    EXPECT_EQ(c.outlookCalendars()[0].id, firstIds) << "listed calendars keep their ids and switches";

    auto& relaunched = launch();
    EXPECT_EQ(relaunched.googleCalendars().size(), 2u);
    EXPECT_TRUE(relaunched.isGoogleConnected());
}

TEST_F(ConnectionsManagerTest, CalendarsAddedByHandAndRemoved) {
    auto& c = launch();
    c.addOutlookCalendar("  Board  ");
    // Unlike an import, adding by hand does not merge equal names: both Boards are kept, and only
    // the blank name is ignored, which leaves two.
    c.addOutlookCalendar("Board");
    c.addOutlookCalendar("   ");
    ASSERT_EQ(c.outlookCalendars().size(), 2u);
    EXPECT_EQ(c.outlookCalendars()[0].accountEmail, "This computer");
    EXPECT_EQ(c.outlookCalendars()[0].source, "Added manually");
    c.addGoogleCalendar("Team");
    EXPECT_EQ(c.googleCalendars()[0].accountEmail, "Google account");
    EXPECT_EQ(c.googleCalendars()[0].source, "Google Calendar");

    c.removeOutlookCalendar(c.outlookCalendars()[0].id);
    EXPECT_EQ(c.outlookAccountEmail(), "Added manually");
    // After the first removal the other Board has moved to index 0. Removing the last calendar
    // ends the connection and empties the label.
    c.removeOutlookCalendar(c.outlookCalendars()[0].id);
    EXPECT_FALSE(c.isOutlookConnected());
    EXPECT_EQ(c.outlookAccountEmail(), "");

    calendarFolder("gmail/only", "Only");
    c.addOutlookCalendar("Kept");
    EXPECT_EQ(import(), (CalendarImportResult{false, 0, 1}));
    EXPECT_EQ(c.outlookAccountEmail(), "") << "an import without Outlook calendars empties the label";
    EXPECT_TRUE(c.isOutlookConnected()) << "and keeps the list";

    // The stored entry has an id and nothing else, so it cannot be read as a calendar. The list
    // then loads empty, and the saved connected flag does not outlive it.
    defaults.setData("nembit_google_calendars", "[{\"id\":\"x\"}]");
    defaults.setBool("nembit_google_connected", true);
    auto& broken = launch();
    EXPECT_TRUE(broken.googleCalendars().empty());
    EXPECT_FALSE(broken.isGoogleConnected());
}

TEST_F(ConnectionsManagerTest, ACalendarSwitchedOffIsKeptButNotMatched) {
    auto& c = launch();
    c.addOutlookCalendar("Board");
    c.addGoogleCalendar("Team");
    // Held by value, because the id is used again after launch() has destroyed the manager it came
    // from.
    const Uuid board = c.outlookCalendars()[0].id;
    c.setCalendarSyncEnabled(board, false);
    EXPECT_FALSE(c.outlookCalendars()[0].isSyncEnabled);
    EXPECT_TRUE(c.googleCalendars()[0].isSyncEnabled) << "only the calendar of that id";
    auto& again = launch();
    ASSERT_EQ(again.outlookCalendars().size(), 1u);
    EXPECT_FALSE(again.outlookCalendars()[0].isSyncEnabled) << "the switch is saved at once";
    again.setCalendarSyncEnabled(board, true);
    EXPECT_TRUE(launch().outlookCalendars()[0].isSyncEnabled);
}

TEST_F(ConnectionsManagerTest, ImportedMemoryIsTrimmedCutAndJoined) {
    auto& c = launch();
    c.importClaudeMemory("\n\n  likes short notes  \n");
    EXPECT_EQ(c.importedMemoryProfile(), "Claude Imported Memory Profile:\nlikes short notes");
    c.importChatGPTMemory(std::string(200001, 'a'));
    EXPECT_EQ(c.chatGPTMemoryContent().size(), 200000u);
    // Trimming comes before the cut. Without the newlines this is 199999 + 1 = 200000 characters
    // but 200001 bytes, so a cut by bytes would split the last letter, and a counted leading
    // newline would push it out.
    c.importChatGPTMemory("\n" + std::string(199999, 'b') + "\u00e9\n");
    EXPECT_EQ(c.chatGPTMemoryContent().size(), 200001u) << "200000 characters, one of them two bytes, stay whole";
    // ChatGPT's part comes first although Claude's was imported first, with a blank line between
    // the two.
    EXPECT_EQ(c.importedMemoryProfile().rfind("ChatGPT Imported Memory Profile:\nbbb", 0), 0u);
    EXPECT_NE(c.importedMemoryProfile().find("\u00e9\n\nClaude Imported Memory Profile:\n"), std::string::npos);

    // A blank import ends the imported state but leaves its key in the defaults, whereas clearing
    // removes the key.
    c.importChatGPTMemory("   ");
    EXPECT_FALSE(c.isChatGPTMemoryImported());
    EXPECT_TRUE(defaults.contains("nembit_chatgpt_memory_content"));
    c.clearClaudeMemory();
    EXPECT_FALSE(defaults.contains("nembit_claude_memory_content"));
    EXPECT_EQ(c.importedMemoryProfile(), "");
    c.importClaudeMemory("kept");
    EXPECT_EQ(launch().claudeMemoryContent(), "kept");
}

} // namespace
} // namespace nembit
