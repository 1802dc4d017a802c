/*
 * Drives the menu bar panel and the consent sheet with simulated clicks and keys, over a capture
 * coordinator whose queued work runs when the test drains it. A click on the panel goes to the
 * coordinator and to a set of actions that the fixture logs. Opening the window named "main" also
 * builds the presenter that puts up the consent sheet, so that click has to come before a sheet
 * can be read. Each step drains the executor and then Qt's events before it looks at the widgets.
 * The key tests skip the panel and start the coordinator directly, with a fresh rig for each
 * answer.
 */
#include "ui/capture/ConsentSheet.h"
#include "ui/capture/MenuBarView.h"

#include "CaptureScreenshot.h"
#include "capture/ConsentReminder.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/FocusCycle.h"
#include "support/QtTestApp.h"
#include "support/TestEnvironment.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFocusRing.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/kit/NembitRecLight.h"
#include "ui/kit/NembitText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMainWindow>
#include <QTest>

namespace nembit {
namespace {

class MenuBarAndConsentTest : public ::testing::Test {
protected:
    MenuBarAndConsentTest() { test::qtTestApp(); }
    void SetUp() override {
        // Stands in for the app's window opening. "main" gets a real window because the consent
        // sheet needs one to sit over; other ids are only logged.
        actions.openWindow = [this](const QString& id) {
            calls << "open " + id;
            if (id == "main") openMain();
        };
        actions.activate = [this] { calls << "activate"; };
        actions.quit = [this] { calls << "quit"; };
        panel = std::make_unique<MenuBarView>(rig.coordinator(), rig.settings, actions);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    void TearDown() override {
        // The presenter was given a pointer to the main window, so it goes first. The coordinator
        // that the panel and the presenter use belongs to the rig, a member that outlives this
        // method.
        presenter.reset();
        panel.reset();
        mainWindow.reset();
    }
    void openMain() {
        mainWindow = std::make_unique<QMainWindow>();
        mainWindow->setObjectName("main");
        mainWindow->resize(880, 580);
        mainWindow->show();
        presenter = std::make_unique<ConsentSheetPresenter>(rig.coordinator(), mainWindow.get());
    }
    // The order matters: the executor's work changes the state first, then Qt delivers the events
    // that follow from it.
    void drain() {
        main.drain();
        QApplication::processEvents();
    }

    // Declared before the rig, whose initializer takes this object's executor. Members are
    // destroyed in reverse, so the rig also goes first.
    test::ManualMain main;
    test::CaptureCoordinatorRig rig{main.executor()};
    MenuBarView::Actions actions;
    // What the panel asked of the app, in order. Tests clear it to look at a single click.
    QStringList calls;
    std::unique_ptr<MenuBarView> panel;
    std::unique_ptr<QMainWindow> mainWindow;
    std::unique_ptr<ConsentSheetPresenter> presenter;
};

// Through a screen reader and the keyboard: the panel's and the consent
// sheet's controls are named and show the focus, and the sheet's title is a
// heading.
TEST_F(MenuBarAndConsentTest, ThePanelAndTheConsentSheetAreNamedAndTheSheetsTitleIsAHeading) {
    NembitFocusRing::install();
    test::expectNamedAndShowingFocus(test::tabCycle(panel.get(), [this] { drain(); }), "panel: ");

    rig.settings.setConsentReminder(true);
    QTest::mouseClick(panel->recordButton(), Qt::LeftButton);
    drain();
    // The presenter is null until the click has opened the main window, so it is checked before
    // its sheet.
    ASSERT_TRUE(presenter && presenter->sheet());
    ConsentSheet* sheet = presenter->sheet();
    const QString title = QString::fromUtf8(ConsentReminder::title.data(), qsizetype(ConsentReminder::title.size()));
    QAccessibleInterface* heading = nullptr;
    for (NembitText* text : sheet->findChildren<NembitText*>())
        if (text->plainText() == title) heading = QAccessible::queryAccessibleInterface(text);
    // Still null if no text on the sheet equals the title, which would make the role check below
    // crash.
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), title);
    const auto stops = test::tabCycle(sheet, [this] { drain(); });
    // The sheet has two answer buttons, so fewer than two stops would mean one of them is out of
    // the Tab key's reach.
    EXPECT_GE(stops.size(), 2u);
    test::expectNamedAndShowingFocus(stops, "sheet: ");
    QTest::mouseClick(sheet->notYetButton(), Qt::LeftButton);
    drain();
}

TEST_F(MenuBarAndConsentTest, RecordsAndStopsFromThePanel) {
    EXPECT_EQ(panel->clockView()->plainText(), "00:00");
    EXPECT_EQ(panel->recordingGroup()->accessibleName(), "Not recording");
    EXPECT_FALSE(panel->levelBar()->isVisible());
    test::saveScreenshot(*panel, "menu-bar-idle");

    QTest::mouseClick(panel->recordButton(), Qt::LeftButton);
    drain();
    ASSERT_TRUE(rig.coordinator().isRecording());
    EXPECT_TRUE(calls.isEmpty()) << "no reminder: no window is touched";
    // The clock runs from the source's first audio.
    rig.system.emitLevel(1.7f);
    drain();
    // 3725 seconds are 62 minutes (3720 seconds) and 5 seconds. The clock view keeps counting
    // minutes past the hour, so it reads "62:05" and not "1:02:05".
    rig.clock.advance(std::chrono::seconds(3725));
    rig.system.emitLevel(1.7f);
    drain();
    EXPECT_EQ(panel->clockView()->plainText(), "62:05");
    EXPECT_EQ(panel->recordingGroup()->accessibleName(), "Recording, 62:05");
    EXPECT_TRUE(panel->recLight()->isVisible());
    EXPECT_TRUE(panel->levelBar()->isVisible());
    // The source sent 1.7, and the bar holds at full instead of running past its end.
    EXPECT_EQ(panel->levelFraction(), 1.0);
    EXPECT_FALSE(panel->sourcePicker()->isEnabled());
    EXPECT_FALSE(panel->includeMicrophoneToggle()->isEnabled());
    EXPECT_EQ(panel->recordButton()->accessibleName(), "Stop recording");
    test::saveScreenshot(*panel, "menu-bar-recording");

    QTest::mouseClick(panel->recordButton(), Qt::LeftButton);
    // Stopping is waited for by its result, as the recording need not have ended when the click
    // returns.
    ASSERT_TRUE(main.executor().drainUntil([&] { return !rig.coordinator().isRecording(); }));
    QApplication::processEvents();
    EXPECT_EQ(panel->recordButton()->accessibleName(), "Start recording");
}

TEST_F(MenuBarAndConsentTest, DictationOpenAndQuit) {
    QTest::mouseClick(panel->dictationButton(), Qt::LeftButton);
    QTest::mouseClick(panel->quitButton(), Qt::LeftButton);
    // The whole list is compared, so the dictation window must open before the app is activated,
    // and quitting adds one entry only. The inner parentheses keep the commas of the list from
    // splitting the macro's arguments.
    EXPECT_EQ(calls, (QStringList{"open dictation", "activate", "quit"}));
}

TEST_F(MenuBarAndConsentTest, ConsentIsAskedOverTheMainWindowOncePerLaunch) {
    rig.settings.setConsentReminder(true);
    QTest::mouseClick(panel->recordButton(), Qt::LeftButton);
    // Read before the drain, so the window must open within the click itself. value(0) gives an
    // empty string on an empty list, which fails the check without reading out of range.
    EXPECT_EQ(calls.value(0), "open main") << "the main window comes first, for the sheet";
    drain();
    ASSERT_TRUE(rig.coordinator().consentPending());
    EXPECT_FALSE(rig.coordinator().isRecording());
    // While the question is open a second click cannot ask it again.
    EXPECT_FALSE(panel->recordButton()->isEnabled());
    ASSERT_TRUE(presenter && presenter->sheet());
    EXPECT_TRUE(presenter->sheet()->isVisible());
    // Window modality blocks the main window under the sheet, not the whole application.
    EXPECT_EQ(presenter->sheet()->windowModality(), Qt::WindowModal);
    test::saveScreenshot(*presenter->sheet(), "consent-sheet");

    // "Not yet" keeps asking.
    QTest::mouseClick(presenter->sheet()->notYetButton(), Qt::LeftButton);
    drain();
    EXPECT_FALSE(rig.coordinator().consentPending());
    EXPECT_FALSE(rig.coordinator().isRecording());
    EXPECT_FALSE(presenter->sheet());

    // The main window exists now: it is raised, not opened again.
    calls.clear();
    QTest::mouseClick(panel->recordButton(), Qt::LeftButton);
    drain();
    // Only a second opening is ruled out; other entries, such as an activation, may be in the log.
    EXPECT_FALSE(calls.contains("open main"));
    ASSERT_TRUE(presenter->sheet());
    QTest::mouseClick(presenter->sheet()->agreeButton(), Qt::LeftButton);
    drain();
    EXPECT_TRUE(rig.coordinator().consentAskedThisLaunch());
    EXPECT_TRUE(rig.coordinator().isRecording());
    EXPECT_FALSE(presenter->sheet());

    QTest::mouseClick(panel->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(main.executor().drainUntil([&] { return !rig.coordinator().isRecording(); }));
    // Cleared so that the empty log below speaks for this last click alone: with the question
    // settled, no window is needed.
    calls.clear();
    QTest::mouseClick(panel->recordButton(), Qt::LeftButton);
    drain();
    EXPECT_TRUE(rig.coordinator().isRecording()) << "asked once per launch";
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(presenter->sheet());
}

// Keys typed on the sheet as it opens, on the control that holds the focus, with the app's
// keyboard rules in place. The sheet opens on its default answer, and Return (or Enter)
// presses the focused button at once, as a click does: the agreement starts the recording
// within the key press, and a focused "Not yet" does not record. Escape is "Not yet".
TEST(ConsentSheetKeysTest, TheSheetOpensOnTheAgreementAndReturnPressesTheFocusedButtonAtOnce) {
    test::qtTestApp();
    NembitKeyboard::install();
    using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
    struct Case {
        const char* name;
        Keys keys;
        bool agreed;
    };
    // Qt reports Shift+Tab as Key_Backtab. The focus starts on the agreement, so in the last row
    // Backtab goes to "Not yet", Tab comes back and Space agrees; the row before it stays on "Not
    // yet" and must not record.
    const Case cases[] = {
        {"Return", {{Qt::Key_Return, Qt::NoModifier}}, true},
        {"Enter on the keypad", {{Qt::Key_Enter, Qt::KeypadModifier}}, true},
        {"Escape", {{Qt::Key_Escape, Qt::NoModifier}}, false},
        {"Shift+Tab to Not yet, then Return", {{Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Return, Qt::NoModifier}}, false},
        {"Shift+Tab to Not yet, then Space", {{Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Space, Qt::NoModifier}}, false},
        {"to Not yet and back, then Space",
         {{Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each answer in a launch of its own: agreeing ends the asking for the launch.
        test::ManualMain main;
        test::CaptureCoordinatorRig rig{main.executor()};
        rig.settings.setConsentReminder(true);
        QMainWindow window;
        window.setObjectName("main");
        window.resize(880, 580);
        window.show();
        // Built last and so destroyed first, before the window and the coordinator it was given.
        ConsentSheetPresenter presenter(rig.coordinator(), &window);
        const auto drain = [&] {
            main.drain();
            QApplication::processEvents();
        };
        rig.coordinator().startRecording();
        drain();
        ASSERT_TRUE(presenter.sheet());
        // Qt has a focus widget only while one of the app's windows is active, so the focus cannot
        // be read before this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(presenter.sheet()));
        ASSERT_EQ(QApplication::focusWidget(), presenter.sheet()->agreeButton()) << "the focus opens on the agreement";
        for (const auto& [key, modifiers] : c.keys) {
            // Nothing runs between the keys but the key press itself: an answer comes within it.
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            // The focus is looked up anew for each key, since the key before may have moved it.
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        }
        EXPECT_FALSE(rig.coordinator().consentPending()) << "the answer came with the key";
        // "Not yet" leaves this false, so a later recording in the same launch asks again.
        EXPECT_EQ(rig.coordinator().consentAskedThisLaunch(), c.agreed);
        drain();
        EXPECT_FALSE(presenter.sheet()) << "either answer closes the sheet";
        EXPECT_EQ(rig.coordinator().isRecording(), c.agreed);
        // Only the agreed cases are recording here, and they are stopped before the rig goes out
        // of scope.
        if (rig.coordinator().isRecording()) {
            rig.coordinator().stopRecording();
            ASSERT_TRUE(main.executor().drainUntil([&] { return !rig.coordinator().isRecording(); }));
        }
    }
}

} // namespace
} // namespace nembit
