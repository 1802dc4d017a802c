/*
 * Drives the connections pane inside a complete settings window: the Teams webhook, the two
 * calendar lists, the calendar folder and the custom webhook. The window gets its services from a
 * rig, plus callbacks that read and write plain fixture members, so a test can go offline or
 * change folders by setting a variable. Actions pass from a widget to the connections manager or
 * the settings, and tests check the stored value as well as the text on screen. Rows are replaced
 * when the lists change, so widgets are looked up again after settle().
 */
#include "account/CalendarManager.h"
#include "account/ConnectionsManager.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "platform/calendar/VdirCalendarStore.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/ConnectionsRig.h"
#include "support/FakeCaptureServices.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "ui/kit/NembitText.h"
#include "ui/settings/ConnectionsSettingsView.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsSheet.h"
#include "ui/settings/TeamsEditorSheet.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitNotice.h"
#include <QPlainTextEdit>
#include "ui/settings/SettingsView.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace nembit {
namespace {

// Holds the rig, short names for its parts, and the window under test. The references must stay
// below the rig, since they bind to its members as the fixture is constructed.
class ConnectionsSettingsViewTest : public ::testing::Test {
protected:
    QApplication& qt = test::qtTestApp();
    test::ConnectionsRig rig;
    test::ManualMain& main = rig.main;
    test::TempDir& dir = rig.dir;
    AppSettings& settings = rig.settings;
    test::FakeTeams& teams = rig.teams;
    ConnectionsManager& connections = rig.connections;
    std::unique_ptr<SettingsView> window;
    // Belongs to the window; the fixture does not delete it.
    ConnectionsSettingsView* view = nullptr;
    // Plays the part of the stored calendar folder: the pane reads and changes it through the two
    // callbacks in SetUp().
    std::string folderNow = "/home/ann/.calendars";
    // Read through a callback at the time of use, so a test can flip it between two presses.
    bool offline = false;

    void SetUp() override {
        // The first callback gives the current folder. The second tries a new one and returns the
        // problem in words, or nothing when the folder was accepted.
        ConnectionsSettingsView::CalendarFolder folder{
            [this] { return folderNow; },
            [this](const std::string& path) -> std::optional<std::string> {
                // Returns before the assignment, so a refused path leaves folderNow as it was.
                if (path == "/nowhere") return std::string("That is not a folder on this computer.");
                folderNow = path;
                return std::nullopt;
            }};
        SettingsServices services;
        services.connections = &connections;
        services.settings = &settings;
        services.isOffline = [this] { return offline; };
        services.calendarFolder = folder;
        window = std::make_unique<SettingsView>(std::move(services));
        window->show();
        // Brings the pane to the front, so that visibility checks and the window's screenshot are
        // about this tab.
        window->selectTab(SettingsView::Tab::connections);
        view = window->findChild<ConnectionsSettingsView*>();
        ASSERT_NE(view, nullptr);
    }
    // Reports a missing name and returns null. Its EXPECT cannot end the test, since the function
    // returns a value.
    template <typename T>
    T* child(const char* name) {
        auto* found = view->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Lets rows that were replaced go.
    static void settle() {
        // Events first, as they may replace rows or close sheets, then the deferred deletes that
        // this leaves behind. A pointer to a row or sheet taken before this call may no longer be
        // valid after it.
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString text(const char* name) { return child<NembitText>(name)->plainText(); }
    // Runs what the click queued on the main executor, but does not wait for work that is still
    // under way; a test that starts such work waits with drainUntil().
    void press(const char* name) {
        child<QAbstractButton>(name)->click();
        main.drain();
        QApplication::processEvents();
    }
};

// Goes through the pane in one sitting: connect Teams, send a test card, edit and cancel, import
// calendars, change the folder, disconnect. Later steps rely on the state that earlier ones left.
TEST_F(ConnectionsSettingsViewTest, TeamsAndCalendarsFromThePane) {
    EXPECT_EQ(text("teamsStatus"), "Not connected");
    EXPECT_EQ(text("teamsState"), "Paste an incoming webhook URL to send notes to a channel.");
    // Accepts either way of being out of sight: hidden itself, or inside a parent that is hidden.
    EXPECT_TRUE(child<QAbstractButton>("teamsTest")->isHidden() || !child<QAbstractButton>("teamsTest")->isVisibleTo(view));
    press("teamsEdit");
    TeamsEditorSheet* editor = view->teamsEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleView()->plainText(), "Connect Teams");
    EXPECT_FALSE(editor->saveButton()->isEnabled()) << "no address yet";
    // Enough to enable Save, but plain http, so the refusal comes when Save is pressed and not
    // while typing.
    editor->webhookField()->setPlainText("http://acme.webhook.office.com/x");
    editor->saveButton()->click();
    EXPECT_EQ(editor->problemNotice()->findChild<NembitText*>()->plainText(),
              "The webhook must use https so meeting contents are encrypted in transit.");
    // The notice and the help line take turns, and the next edits show what switches them: a new
    // channel label keeps the notice, a new address brings the help back.
    EXPECT_FALSE(editor->helpLine()->isVisibleTo(editor));
    EXPECT_FALSE(connections.isTeamsConnected());
    editor->channelField()->setText("Notes");
    EXPECT_TRUE(editor->problemNotice()->isVisibleTo(editor)) << "a label change keeps the notice";
    // The space and the line break are there on purpose: the stored address below has neither, so
    // Save trims it.
    editor->webhookField()->setPlainText(" https://acme.webhook.office.com/x\n");
    EXPECT_TRUE(editor->helpLine()->isVisibleTo(editor)) << "a changed address brings the help back";
    editor->teamField()->setText("Product");
    QDir().mkpath(QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots"));
    ASSERT_TRUE(editor->grab().save(QStringLiteral(NEMBIT_TEST_BUILD_DIR) + "/screenshots/settings-teams-editor.png"));
    editor->saveButton()->click();
    // The sheet has closed but is destroyed by a deferred delete, so the editor reads as null only
    // after this.
    settle();
    EXPECT_EQ(view->teamsEditor(), nullptr) << "the sheet closes on Save";
    EXPECT_EQ(settings.teamsWebhookUrl(), "https://acme.webhook.office.com/x");
    EXPECT_EQ(text("teamsStatus"), "Connected");
    // The team stands before the channel, whatever order they were typed in.
    EXPECT_EQ(text("teamsState"), "Product \u203A Notes");
    offline = true;
    press("teamsTest");
    // The refusal is given before anything reaches Teams; the list of cards below is still empty.
    EXPECT_EQ(text("teamsPing"), "No network, so the test card was not sent.");
    EXPECT_EQ(child<NembitNotice>("teamsPingNotice")->tone(), NembitNotice::Tone::warn);
    EXPECT_TRUE(teams.cards.empty()) << "nothing is sent while offline";
    offline = false;
    press("teamsTest");
    // The message names the channel label, Notes, and not the team.
    EXPECT_EQ(text("teamsPing"), "Test card sent to Notes.");
    ASSERT_EQ(teams.cards.size(), 1u);

    press("teamsEdit");
    ASSERT_NE(view->teamsEditor(), nullptr);
    EXPECT_EQ(view->teamsEditor()->titleView()->plainText(), "Edit Teams");
    EXPECT_EQ(view->teamsEditor()->webhookField()->toPlainText(), "https://acme.webhook.office.com/x");
    // An emptied address turns Save off, so the editor cannot be used to disconnect; that has its
    // own button and question.
    view->teamsEditor()->webhookField()->setPlainText("");
    EXPECT_FALSE(view->teamsEditor()->saveButton()->isEnabled());
    view->teamsEditor()->reject();
    settle();
    EXPECT_EQ(settings.teamsWebhookUrl(), "https://acme.webhook.office.com/x") << "Cancel stores nothing";

    // Nothing signs in to Google here: the empty list says where its calendars come from.
    EXPECT_TRUE(child<QWidget>("googleCalendarSource")->isVisibleTo(view));
    EXPECT_NE(text("googleCalendarSource").indexOf("account folder whose name holds google or gmail"), -1);
    // Two calendars on disk. "work" lies directly in the folder and is listed under Outlook;
    // "home" lies in an account folder called gmail and is listed under Google.
    test::writeFile(dir / "work/displayname", "Work");
    test::writeFile(dir / "gmail/home/displayname", "Home");
    press("calendarsImport");
    // The import finishes later than press() waits, so the test waits until a Google calendar has
    // arrived.
    ASSERT_TRUE(main.executor().drainUntil([&] { return !connections.googleCalendars().empty(); }));
    QApplication::processEvents();
    // The total covers both lists, one calendar in each, while the headers below count their own.
    EXPECT_EQ(text("calendarsImportResult"), "Imported 2 calendars.");
    EXPECT_EQ(child<NembitNotice>("calendarsNotice")->tone(), NembitNotice::Tone::affirm);
    EXPECT_EQ(text("outlookCalendarCount"), "1 calendar");
    EXPECT_EQ(text("outlookCalendarAccount"), "On this computer");
    // One trash button for each imported calendar, across both lists.
    EXPECT_EQ(view->findChildren<QAbstractButton*>("calendarRemove").size(), 2);
    EXPECT_EQ(text("googleCalendarCount"), "1 calendar") << "the gmail account folder's calendar";
    EXPECT_FALSE(child<QWidget>("googleCalendarSource")->isVisibleTo(view)) << "the list now shows them";

    const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(window->grab().save(folder + "/settings-connections.png"));

    EXPECT_EQ(child<QLineEdit>("calendarFolder")->text(), "/home/ann/.calendars");
    child<QLineEdit>("calendarFolder")->setText("/nowhere");
    press("calendarFolderUse");
    EXPECT_EQ(text("calendarFolderProblem"), "That is not a folder on this computer.");
    // The spaces must be gone by the time the path reaches the callback, which stores just what it
    // is given.
    child<QLineEdit>("calendarFolder")->setText(" /srv/calendars ");
    press("calendarFolderUse");
    EXPECT_EQ(folderNow, "/srv/calendars");
    // An accepted folder also clears the message left by the refused one.
    EXPECT_EQ(text("calendarFolderProblem"), "");

    press("teamsDisconnect");
    // The press opens a question and nothing more; the connection is dropped by the button inside
    // it.
    ASSERT_NE(view->confirmation(), nullptr);
    EXPECT_EQ(view->confirmation()->text(), "Disconnect Microsoft Teams?");
    view->confirmation()->actButton()->click();
    settle();
    EXPECT_EQ(text("teamsStatus"), "Not connected");
    EXPECT_FALSE(connections.isTeamsConnected());
}

// Types with key events instead of setting the text, because the field's handling of Return is
// what is tested.
TEST_F(ConnectionsSettingsViewTest, ReturnInTheTeamsAddressSavesAndNeverBreaksTheLine) {
    press("teamsEdit");
    TeamsEditorSheet* editor = view->teamsEditor();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor->webhookField(), "http://acme.webhook.office.com/x");
    // A plain text edit would normally insert a line break here. The field runs Save instead, and
    // the http address makes that visible, since a refused Save leaves the sheet open.
    QTest::keyClick(editor->webhookField(), Qt::Key_Return);
    EXPECT_EQ(editor->webhookField()->toPlainText(), "http://acme.webhook.office.com/x") << "no line break went in";
    EXPECT_TRUE(editor->problemNotice()->isVisibleTo(editor)) << "Return ran Save, which refused the address";
    EXPECT_FALSE(connections.isTeamsConnected());

    // Selects the old address so that the first key typed replaces it.
    editor->webhookField()->selectAll();
    QTest::keyClicks(editor->webhookField(), "https://acme.webhook.office.com/x");
    // The keypad's Enter is a different key code from Return, and both have to save.
    QTest::keyClick(editor->webhookField(), Qt::Key_Enter);
    settle();
    EXPECT_EQ(view->teamsEditor(), nullptr) << "the sheet closes on Save";
    EXPECT_EQ(settings.teamsWebhookUrl(), "https://acme.webhook.office.com/x");

    // Cleared, Save is off and Return does nothing.
    press("teamsEdit");
    // A new sheet: the earlier pointer went stale when that one closed.
    editor = view->teamsEditor();
    ASSERT_NE(editor, nullptr);
    editor->webhookField()->clear();
    QTest::keyClick(editor->webhookField(), Qt::Key_Return);
    settle();
    // Compares pointers, so it shows that the very same sheet is still open and was not closed and
    // opened again.
    EXPECT_EQ(view->teamsEditor(), editor);
    EXPECT_EQ(editor->webhookField()->toPlainText(), "");
    EXPECT_EQ(settings.teamsWebhookUrl(), "https://acme.webhook.office.com/x");
    editor->reject();
    settle();
}

// Works on two Outlook calendars and one Google calendar, and checks that each removal needs its
// question answered and leaves the others alone.
TEST_F(ConnectionsSettingsViewTest, CalendarsSwitchOffAndGoOnlyAfterTheQuestion) {
    connections.addOutlookCalendar("Board");
    connections.addOutlookCalendar("Standups");
    connections.addGoogleCalendar("Family");
    settle();
    EXPECT_FALSE(child<QAbstractButton>("googleCalendarsRemoveAll")->isHidden());

    // The switches come in the order shown: Board and Standups from Outlook, then Family from
    // Google. The indexes below rest on that order.
    auto switches = view->findChildren<QCheckBox*>("calendarSync");
    ASSERT_EQ(switches.size(), 3);
    EXPECT_EQ(switches[0]->accessibleName(), "Sync Board");
    switches[0]->click();
    EXPECT_FALSE(connections.outlookCalendars()[0].isSyncEnabled);
    // Saving replaces the rows, so the switch is looked up again and the old list is not touched
    // after this.
    settle();
    EXPECT_FALSE(view->findChildren<QCheckBox*>("calendarSync")[0]->isChecked()) << "the row shows what was saved";

    // Index 1 is Standups; the question has to name it, which shows that the button belongs to the
    // right row.
    view->findChildren<QAbstractButton*>("calendarRemove")[1]->click();
    ASSERT_NE(view->confirmation(), nullptr);
    EXPECT_EQ(view->confirmation()->text(), "Remove \u201CStandups\u201D?");
    view->confirmation()->cancelButton()->click();
    settle();
    EXPECT_EQ(connections.outlookCalendars().size(), 2u) << "Cancel removes nothing";
    view->findChildren<QAbstractButton*>("calendarRemove")[1]->click();
    view->confirmation()->actButton()->click();
    settle();
    ASSERT_EQ(connections.outlookCalendars().size(), 1u);
    EXPECT_EQ(connections.outlookCalendars()[0].name, "Board");

    // Clears the whole Google list with a single question, in contrast to the one-by-one removal
    // above.
    child<QAbstractButton>("googleCalendarsRemoveAll")->click();
    EXPECT_EQ(view->confirmation()->text(), "Remove every Google Calendar calendar?");
    view->confirmation()->actButton()->click();
    settle();
    EXPECT_TRUE(connections.googleCalendars().empty());
    EXPECT_EQ(connections.outlookCalendars().size(), 1u) << "the other list stays";
    EXPECT_TRUE(child<QAbstractButton>("googleCalendarsRemoveAll")->isHidden()) << "nothing left to remove";
}

// Opens the add sheet once for Google and twice for Outlook, with one of the Outlook rounds
// cancelled.
TEST_F(ConnectionsSettingsViewTest, TheAddSheetAddsToItsOwnListAndTheHeaderCountsIt) {
    EXPECT_EQ(text("googleCalendarCount"), "None imported");
    EXPECT_TRUE(child<QAbstractButton>("googleCalendarsRemoveAll")->isHidden()) << "nothing to remove";
    EXPECT_TRUE(child<QWidget>("googleCalendarAccount")->isHidden());
    // One round: the button that opens the sheet, the text typed, the title expected, and whether
    // the sheet is confirmed or cancelled. Board is cancelled first and added after that, so
    // exactly one Board at the end means that Cancel stored nothing.
    struct Case {
        const char* add;
        const char* typed;
        const char* title;
        bool confirm;
    } cases[] = {
        {"googleCalendarAdd", "  Team planning ", "Add Google calendar", true},
        {"outlookCalendarAdd", "Board", "Add calendar", false},
        {"outlookCalendarAdd", "Board", "Add calendar", true},
    };
    for (const Case& c : cases) {
        press(c.add);
        SettingsSheet* sheet = view->addCalendarSheet();
        ASSERT_NE(sheet, nullptr) << c.add;
        EXPECT_EQ(sheet->titleView()->plainText(), c.title);
        EXPECT_EQ(sheet->subtitleView()->plainText(), "Add a calendar by name before it is in the calendar folder. "
                                                      "Recordings are matched to its meetings once a calendar of that "
                                                      "name is there.");
        auto* name = sheet->findChild<QLineEdit*>("calendarName");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), "") << "each sheet starts empty";
        // The Add button is picked out by its label among the sheet's buttons.
        NembitButton* add = nullptr;
        for (auto* b : sheet->findChildren<NembitButton*>())
            if (b->text() == "Add") add = b;
        ASSERT_NE(add, nullptr);
        // Three spaces count as empty, so the button stays off.
        QTest::keyClicks(name, "   ");
        EXPECT_FALSE(add->isEnabled()) << "a blank name cannot be added";
        // Removes the spaces, so the name typed next is just what the case gives.
        name->clear();
        QTest::keyClicks(name, QString::fromUtf8(c.typed));
        EXPECT_TRUE(add->isEnabled());
        // One picture is enough, so it is taken in the Google round.
        if (std::string(c.add) == "googleCalendarAdd") {
            const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots");
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(sheet->grab().save(folder + "/settings-add-calendar.png"));
        }
        if (c.confirm) add->click();
        else sheet->reject();
        settle();
        EXPECT_EQ(view->addCalendarSheet(), nullptr);
    }
    ASSERT_EQ(connections.googleCalendars().size(), 1u);
    // Typed as "  Team planning ", stored without the outer spaces.
    EXPECT_EQ(connections.googleCalendars()[0].name, "Team planning");
    ASSERT_EQ(connections.outlookCalendars().size(), 1u) << "Cancel added nothing";
    // The message is about the last addition, not the first.
    EXPECT_EQ(text("calendarsImportResult"), "Added Board.");
    EXPECT_EQ(text("googleCalendarCount"), "1 calendar");
    EXPECT_TRUE(child<QWidget>("googleCalendarAccount")->isHidden()) << "an added calendar names no account";
    EXPECT_FALSE(child<QAbstractButton>("googleCalendarsRemoveAll")->isHidden());
}

// The address is stored while it is typed, with no Save button, and its outer spaces are kept. The
// Teams address differs: it is trimmed when saved.
TEST_F(ConnectionsSettingsViewTest, TheOwnWebhookIsSavedAsTyped) {
    auto* url = child<QLineEdit>("customWebhookUrl");
    url->setFocus();
    QTest::keyClicks(url, " https://hooks.example.test/catch/1 ");
    EXPECT_EQ(settings.customWebhookUrl(), " https://hooks.example.test/catch/1 ");
}

// Adds a calendar whose name is HTML and checks two places that could draw it: the row's label and
// the trash button's tooltip.
TEST_F(ConnectionsSettingsViewTest, ACalendarNamedInMarkupIsShownAsTyped) {
    // A calendar's name comes from its file or its service; its row and its
    // trash button's tooltip draw nothing of it.
    const QString markup = QStringLiteral(R"(<a href="http://x">x</a><img src="file:///etc/passwd">)");
    // Goes through the real sheet, so the name takes the same path as one typed by a user.
    press("outlookCalendarAdd");
    SettingsSheet* sheet = view->addCalendarSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->findChild<QLineEdit*>("calendarName"), markup);
    for (auto* b : sheet->findChildren<NembitButton*>())
        if (b->text() == "Add") b->click();
    settle();
    const auto trash = view->findChildren<QAbstractButton*>("calendarRemove");
    ASSERT_EQ(trash.size(), 1u);
    // Renders the tooltip the way Qt would, to get the text a reader sees and not its source.
    QTextDocument tip;
    tip.setHtml(trash[0]->toolTip());
    // Qt guesses whether a tooltip is rich text. If it looks rich, the rendered text is compared;
    // otherwise the raw string is. Either way the tags must be readable as typed; a name drawn as
    // HTML would lose its tags and fail.
    EXPECT_EQ(Qt::mightBeRichText(trash[0]->toolTip()) ? tip.toPlainText() : trash[0]->toolTip(),
              QStringLiteral("Remove ") + markup);
    bool rowShowsIt = false;
    // The same string is not enough: the label must also be set to plain text, because QLabel's
    // default format guesses and could draw the tags.
    for (auto* label : view->findChildren<QLabel*>())
        if (label->text() == markup) rowShowsIt = label->textFormat() == Qt::PlainText;
    EXPECT_TRUE(rowShowsIt);
}

} // namespace
} // namespace nembit
