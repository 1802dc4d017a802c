// The app's windows driven from the keyboard alone, key by key on the focused
// control, as a user who does not use a mouse meets them.
#include "RigApp.h"
#include "base/AppPaths.h"
#include "support/AccessibleFocusLog.h"
#include "support/KeyboardWalk.h"
#include "ui/main/MainView.h"
#include "ui/main/ClientFolderSheets.h"
#include "ui/main/HomeFeedView.h"
#include "ui/main/NoteRow.h"
#include "ui/main/ScreenParts.h"
#include "ui/main/Sidebar.h"
#include "ui/main/TodosView.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitSearchField.h"
#include "ui/kit/NembitText.h"
#include "ui/recording/RecordingDetailView.h"
#include "ui/recording/RecordingHeader.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace nembit {
namespace {

using test::describe;
using test::inView;
using test::press;

// Runs the app on the test rig, sends it key presses and checks where the focus lands, how that
// control is described and what changed in the store. The usual path is to show a screen or
// window, put the focus on a known control, press a key, settle and then ask for the focused
// widget afresh, since a change in the library can replace widgets. KeyboardTest starts the app
// with no recordings, ScreensTest adds a small library and a helper for showing screens, and
// StartTest leaves the start to its test, which first swaps the store.
class KeyboardTest : public ::testing::Test, protected test::RigApp {
protected:
    void SetUp() override { start(); }
    void TearDown() override { app.reset(); }

    MainView* view() const { return qobject_cast<MainView*>(window()->centralWidget()); }
    // A failed assertion here ends this helper and not the test that called it; the failure is
    // still recorded. The name hides the rig's own activate(), hence the qualified call.
    void activate(QWidget* window) { ASSERT_TRUE(RigApp::activate(window)); }
    // The walk settles the app through this callback, so that focus changes and scrolling are
    // worked off as it goes.
    std::vector<std::string> tabCycle(bool backwards = false) {
        return test::tabCycle(backwards, [this] { settle(); });
    }
};

// A client, two recordings (the older one filed, with notes and two to-dos) and the window in front.
struct Library {
    ClientFolder acme;
    AudioRecordingSession planning;
    AudioRecordingSession retro;
};

// Fixture for the tests that need something on the screens. The app is already running when the
// library is filled, so the screens take these recordings in as changes.
class ScreensTest : public KeyboardTest {
protected:
    Library library;
    void SetUp() override {
        KeyboardTest::SetUp();
        library.acme = *folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
        // Planning stays without a client; the test that adds recordings to Acme relies on finding
        // it unfiled.
        library.planning = add("Planning", 1);
        library.retro = add("Retro", 2);
        rig.store->modify(library.retro.id, [&](AudioRecordingSession& s) {
            s.clientFolderId = library.acme.id;
            s.transcriptText = "Ann: We looked back.";
            s.summary = "We looked back.";
            // Tests reach these by position: 0 is Call Priya, 1 is Send the slides. Both start
            // open, so both are listed under the open to-dos.
            s.actionItems = std::vector<ActionItem>{
                {Uuid::random(), "Call Priya", std::string("Priya"), std::nullopt, false},
                {Uuid::random(), "Send the slides", std::nullopt, std::nullopt, false}};
        });
        settle();
        activate(window());
    }
    // Shows a screen with the focus on the window's first control.
    void show(const NavigationItem& item, std::optional<RecordingDetailView::DetailTab> tab = std::nullopt) {
        view()->setSelection(item);
        settle();
        // The Record screen looks for USB drives as it opens; its button is back once it has.
        ASSERT_TRUE(QTest::qWaitFor([this] {
            settle();
            // Looked up again on each try. A screen without this button passes at once; the Record
            // screen passes when the button is enabled, or fails after ten seconds.
            auto* scan = view()->currentScreen()->findChild<QAbstractButton*>("devicesScan");
            return !scan || scan->isEnabled();
        }, 10000));
        // The tab is applied if the screen is a recording's page and a tab was given; otherwise
        // the screen keeps the tab it opened with.
        if (auto* screen = qobject_cast<RecordingDetailView*>(view()->currentScreen()); screen && tab) {
            screen->setSelectedTab(*tab);
            settle();
        }
        // A fixed starting point: the walks below count from the sidebar button, which is why it
        // comes last in the lists they expect.
        view()->sidebarToggle()->setFocus(Qt::TabFocusReason);
        settle();
    }
};

// The controls around every screen tested below, in Tab order. They come before the screen's own
// controls.
const QStringList shell{"Import audio", "Start recording", "Notes", "To-dos", "Ask nembit", "Record", "New client",
                        "Acme", "Settings"};

TEST_F(ScreensTest, TabGoesThroughEachScreenAsItReadsAndShiftTabGoesBack) {
    using Tab = RecordingDetailView::DetailTab;
    // The date line reads the date in this computer's zone.
    const QString date = QStringLiteral("date line");
    // The part both recording cases share. The date entry is a marker that is swapped for the real
    // description once the page is open.
    const QStringList player{"Rename this recording", "Star", date, "Client", "Template, ", "Start project",
                             "Playback speed 1x", "Back 15 seconds", "Play", "Forward 15 seconds",
                             "Highlight key moment", "View"};
    const QStringList facts{"Back up to your archive", "Teams", "Reminders", "Calendar", "Not done, Call Priya",
                            "Not done, Send the slides"};
    struct Screen {
        const char* name;
        NavigationItem item;
        std::optional<Tab> tab;
        QStringList controls;
    };
    const Screen screens[] = {
        {"home feed", NavigationItem::home(), {},
         {"Dictate", "Import", "Sync", "Search notes, transcripts, to-dos and meetings", "Filter", "Planning", "Star",
          "Play preview", "Retro", "Star", "Play preview", "Refresh calendar"}},
        {"client feed", NavigationItem::folder(library.acme.id), {},
         {"Dictate", "Import", "Sync", "Ask about Acme", "Start project", "Add recordings", "More for Acme",
          "Search notes, transcripts, to-dos and meetings", "Filter", "Retro", "Star", "Play preview",
          "Refresh calendar"}},
        {"to-dos", NavigationItem::todos(), {},
         {"Claude Code brief", "Add open to-dos to reminders", "Search to-dos, people, meetings",
          "Show", "Client: all clients", "Mark as done", "Call Priya", "Mark as done",
          "Send the slides"}},
        {"record", NavigationItem::devices(), {},
         {"Refresh apps", "Record from", "App", "Include microphone", "Meeting", "One-on-one",
          "Interview", "Quick memo", "Boardroom", "Client", "Start recording", "Import audio file…",
          "Scan USB drives"}},
        {"recording, notes", NavigationItem::recording(library.retro.id), Tab::notes,
         QStringList{"Back", "More", "Ask nembit", "Private link", "Email", "Export"} + player +
             QStringList{"Template, ", "Copy the summary", "Write again", "Add photo…", "Add typed notes, context or follow-ups"} + facts},
        {"recording, details", NavigationItem::recording(library.retro.id), Tab::insights,
         QStringList{"Back", "More", "Ask nembit", "Private link", "Email", "Export"} + player +
             QStringList{"Back up to your archive", "Send to Teams"} + facts},
    };
    // Each screen is walked once forwards and once backwards, and the whole list has to match, so
    // an extra stop fails just as a missing one does.
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        show(screen.item, screen.tab);
        std::vector<std::string> forward;
        for (const QString& name : shell + screen.controls) {
            const auto* recording = qobject_cast<RecordingDetailView*>(view()->currentScreen());
            // The date button can be asked for its description here because show() has already
            // opened the page; the other names are taken as written.
            forward.push_back((name == date ? describe(recording->header()->dateButton()) : name).toStdString());
        }
        forward.push_back("Show or hide the sidebar");
        EXPECT_EQ(tabCycle(), forward);
        // Skips the sidebar button at the end, turns the rest round and puts the button last
        // again, since both walks end where they began. Forwards A, B, button becomes backwards B,
        // A, button.
        std::vector<std::string> backward(forward.rbegin() + 1, forward.rend());
        backward.push_back("Show or hide the sidebar");
        EXPECT_EQ(tabCycle(true), backward);
    }
}

// A tab list met with Tab says what it is, then which of its tabs is selected, as a screen reader is told.
TEST_F(ScreensTest, EachTabListTellsItsNameAndItsSelectedTab) {
    using Tab = RecordingDetailView::DetailTab;
    struct Case {
        const char* name;
        NavigationItem item;
        std::optional<Tab> tab;
        QStringList told;
    };
    const Case cases[] = {
        {"record", NavigationItem::devices(), {}, {"Record from", "App audio"}},
        {"to-dos", NavigationItem::todos(), {}, {"Show", "Open"}},
        {"recording", NavigationItem::recording(library.retro.id), Tab::source, {"View", "Transcript"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.item, c.tab);
        // Made after show(), so it does not hold the focus changes that setting up the screen
        // caused.
        test::AccessibleFocusLog log;
        QWidget* list = nullptr;
        // The limit of 60 presses keeps a screen without a reachable tab list from looping for
        // ever; list then stays null and the assertion below reports it.
        for (int i = 0; i < 60 && !list; ++i) {
            press(Qt::Key_Tab);
            settle();
            if (QApplication::focusWidget()->inherits("nembit::SegmentedControl")) list = QApplication::focusWidget();
        }
        ASSERT_NE(list, nullptr) << "Tab reaches the tab list";
        // Taking the last two names needs at least two of them.
        ASSERT_GE(log.names().size(), 2);
        // Landing on the list gives two entries, its name and then its selected tab, as in "Show",
        // "Open". The controls passed on the way come before them and are left out.
        EXPECT_EQ(log.names().mid(log.names().size() - 2), c.told) << log.names().join(", ").toStdString();
    }
}

TEST_F(ScreensTest, WhatTheKeyboardReachesIsScrolledIntoView) {
    // At the smallest size the screens have the least room, so controls are most likely to lie
    // outside the visible part until something scrolls to them.
    window()->resize(window()->minimumSize());
    settle();
    using Tab = RecordingDetailView::DetailTab;
    const std::pair<NavigationItem, std::optional<Tab>> screens[] = {
        {NavigationItem::home(), {}},
        {NavigationItem::todos(), {}},
        {NavigationItem::devices(), {}},
        {NavigationItem::recording(library.retro.id), Tab::notes},
        {NavigationItem::recording(library.retro.id), Tab::insights},
    };
    for (const auto& [item, tab] : screens) {
        // Gives each screen a number for the failure message: ten times its kind plus its tab,
        // with the notes tab standing in where there is none.
        SCOPED_TRACE(int(item.kind) * 10 + int(tab.value_or(Tab::notes)));
        show(item, tab);
        // Going backwards approaches the controls from below, so scrolling up is tested as well as
        // scrolling down.
        for (const bool backwards : {false, true})
            test::tabCycle(backwards, [this] { settle(); },
                           [](QWidget* focus) { EXPECT_TRUE(inView(focus)) << describe(focus).toStdString(); });
    }
}

TEST_F(ScreensTest, ReturnPressesTheFocusedButtonOrRowAsSpaceDoes) {
    // The control is a function because its widget has to be looked up once the screen is shown.
    // done() reads the result the key press should have.
    struct Case {
        const char* name;
        NavigationItem screen;
        std::function<QWidget*()> control;
        std::function<bool()> done;
    };
    // Fetched at each call, so a case gets the view that is there when it runs and not the one
    // from when the table was built.
    auto feed = [this] { return view()->feed(); };
    auto todos = [this] { return view()->todos(); };
    const Case cases[] = {
        {"a sidebar row", NavigationItem::home(), [this] { return view()->sidebar()->navigationRows()[1]; },
         [this] { return view()->selection() == NavigationItem::todos(); }},
        {"a recording's row", NavigationItem::home(), [&] { return feed()->row(library.retro.id)->openButton(); },
         [this] { return view()->selection() == NavigationItem::recording(library.retro.id); }},
        {"a row's star", NavigationItem::home(), [&] { return feed()->row(library.planning.id)->starButton(); },
         [this] { return rig.store->recording(library.planning.id)->isStarred; }},
        {"a to-do", NavigationItem::todos(), [&] { return todos()->rowWidgets()[1]->findChild<QWidget*>("todoDetails"); },
         [&] { return todos()->selectedTodo() && todos()->selectedTodo()->item.task == "Send the slides"; }},
        {"a to-do's tick box", NavigationItem::todos(),
         [&] { return todos()->rowWidgets()[0]->findChild<QWidget*>("todoCheckbox"); },
         [this] { return rig.store->recording(library.retro.id)->actionItems->at(0).isCompleted; }},
    };
    // The outer loop is the key, so all cases run with Space first and then again with Return.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (key == Qt::Key_Space ? ", Space" : ", Return"));
            // Each case starts from the same library.
            rig.store->modify(library.planning.id, [](AudioRecordingSession& r) { r.isStarred = false; });
            // The star and the tick are kept in the store. Without undoing them, the Return round
            // would find the result of the Space round already there.
            rig.store->modify(library.retro.id, [](AudioRecordingSession& r) { (*r.actionItems)[0].isCompleted = false; });
            show(c.screen);
            QWidget* control = c.control();
            ASSERT_NE(control, nullptr);
            control->setFocus(Qt::TabFocusReason);
            // Shows that the result is not there yet, so that the check after the key press can
            // only pass through the press itself.
            ASSERT_FALSE(c.done());
            press(key);
            settle();
            EXPECT_TRUE(c.done());
        }
    }
}

TEST_F(ScreensTest, AToDoOpensFromTheKeyboardAndTheKeyboardStaysOnItsRow) {
    show(NavigationItem::todos());
    // Tab reaches the first to-do's tick box and then its details.
    while (describe(QApplication::focusWidget()) != "Call Priya") {
        press(Qt::Key_Tab);
        settle();
        // Arriving at the sidebar button means a full turn without meeting the to-do. This also
        // ends the loop when the to-do is missing.
        ASSERT_NE(QApplication::focusWidget(), view()->sidebarToggle()) << "no to-do on the way round";
    }
    press(Qt::Key_Return);
    settle();
    auto* pane = view()->todos()->sidePane();
    ASSERT_NE(pane->findChild<NembitText*>("todoTask"), nullptr);
    EXPECT_EQ(pane->findChild<NembitText*>("todoTask")->plainText(), "Call Priya");
    // The list was made again for the selection; the keyboard is still on the to-do.
    EXPECT_EQ(describe(QApplication::focusWidget()), "Call Priya");
    // Ticked, it leaves the open to-dos, and the keyboard goes on to the one in its place.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    settle();
    // Shift+Tab goes from the to-do's details to the tick box before them in the same row.
    ASSERT_EQ(QApplication::focusWidget()->objectName(), "todoCheckbox");
    press(Qt::Key_Space);
    settle();
    EXPECT_TRUE(rig.store->recording(library.retro.id)->actionItems->at(0).isCompleted);
    // One of the two open to-dos is gone, so row 0 is now Send the slides. The Tab further down
    // confirms that by name.
    ASSERT_EQ(view()->todos()->rowWidgets().size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), view()->todos()->rowWidgets()[0]->findChild<QWidget*>("todoCheckbox"));
    press(Qt::Key_Tab);
    EXPECT_EQ(describe(QApplication::focusWidget()), "Send the slides");
}

// What a screen makes again when the library changes keeps the keyboard where it was.
TEST_F(ScreensTest, TheKeyboardStaysPutWhileTheLibraryChangesUnderIt) {
    struct Case {
        const char* name;
        NavigationItem screen;
        // Called after show(), as the rows and panes it looks in belong to the screen being shown.
        std::function<QWidget*()> control;
    };
    const Case cases[] = {
        {"a client in the sidebar", NavigationItem::home(), [this] { return view()->sidebar()->clientRows()[0]; }},
        {"the client's actions", NavigationItem::folder(library.acme.id),
         [this] { return view()->feed()->clientHeader()->findChild<QWidget*>("startProject"); }},
        {"a to-do's details", NavigationItem::todos(),
         [this] { return view()->todos()->rowWidgets()[1]->findChild<QWidget*>("todoDetails"); }},
        {"the open recording button", NavigationItem::todos(), [this]() -> QWidget* {
             // The button belongs to the side pane, which is filled for the selected to-do, so an
             // entry is selected and settled before the button is looked up.
             view()->todos()->select(view()->todos()->entries()[0]);
             settle();
             return view()->todos()->sidePane()->findChild<QWidget*>("openRecording");
         }},
    };
    // Numbers the titles, so that every case really changes the library: the first makes Another 1
    // and Retro 1, the second Another 2 and Retro 2.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.screen);
        QWidget* control = c.control();
        ASSERT_NE(control, nullptr);
        control->setFocus(Qt::TabFocusReason);
        // Both names are copied before the library changes, because the widget behind control may
        // be replaced and must not be used afterwards.
        const std::string name = describe(control).toStdString();
        const QString objectName = control->objectName();
        // Two kinds of change at once: a recording more in the library, and a new title on the one
        // that the client and the to-dos belong to.
        add("Another " + std::to_string(++n), 3);
        rig.store->modify(library.retro.id, [&](AudioRecordingSession& r) { r.title = "Retro " + std::to_string(n); });
        settle();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(describe(QApplication::focusWidget()).toStdString(), name);
        // Two controls can have the same description, so the object name is compared too.
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), objectName.toStdString());
    }
}

TEST_F(ScreensTest, RecordingsAreAddedToAClientFromTheKeyboard) {
    show(NavigationItem::folder(library.acme.id));
    view()->feed()->clientHeader()->findChild<QWidget*>("addRecordings")->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    settle();
    // The sheet deletes itself once it has added the recordings.
    QPointer<QDialog> sheet = view()->feed()->addRecordingsSheet();
    ASSERT_NE(sheet.data(), nullptr);
    activate(sheet);
    // The sheet opens with the focus in its search field, one Tab before the first recording.
    // Retro is already Acme's; Planning is the one offered.
    EXPECT_EQ(describe(QApplication::focusWidget()), "Search recordings");
    press(Qt::Key_Tab);
    EXPECT_EQ(describe(QApplication::focusWidget()), "Planning");
    // A screen reader meets a tick box, ticked by Space or by its toggle action.
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::CheckBox);
    EXPECT_TRUE(row->state().checkable);
    EXPECT_FALSE(row->state().checked);
    ASSERT_NE(row->actionInterface(), nullptr);
    EXPECT_TRUE(row->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    press(Qt::Key_Space);
    settle();
    // The state is read again through the same interface after each step: Space ticks, the first
    // toggle unticks and the second ticks again.
    EXPECT_TRUE(row->state().checked);
    row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    settle();
    EXPECT_FALSE(row->state().checked) << "the toggle action unticks it";
    row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    settle();
    EXPECT_TRUE(row->state().checked);
    // Pressed on the row itself, which is ticked at this point: Return confirms the sheet, whereas
    // Space changes the tick.
    press(Qt::Key_Return);
    settle();
    EXPECT_EQ(rig.store->recording(library.planning.id)->clientFolderId, library.acme.id);
    // The pointer turns null if the sheet has been deleted, so it is tested before isVisible() is
    // called.
    EXPECT_TRUE(!sheet || !sheet->isVisible());
}

// Every control the focus lands on, in turn, as a screen reader hears them.
class FocusTrail : public QObject {
public:
    // A filter on the application object sees the events of all its widgets. QObject takes the
    // filter off again when the trail is destroyed.
    FocusTrail() { qApp->installEventFilter(this); }
    std::vector<std::string> landed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Windows get FocusIn events too and are not widgets; leaving them out is what makes the
        // cast below valid.
        if (event->type() == QEvent::FocusIn && watched->isWidgetType())
            landed.push_back(describe(static_cast<QWidget*>(watched)).toStdString());
        // Returning false passes the event on, so watching does not change where the focus goes.
        return false;
    }
};

// A recording opened from the keyboard starts at Back; Back lands on the recording's row,
// made and scrolled to though it was far down the list. Nothing else is passed on the way.
TEST_F(KeyboardTest, ARecordingOpensAtBackAndBackLandsOnItsRowInView) {
    // More recordings than the feed makes rows for at first, the one opened far down.
    std::vector<AudioRecordingSession> recordings;
    // The number also sets the age: Meeting 0 is the newest, and Meeting 36, opened below, has 36
    // newer ones above it.
    for (int i = 0; i < 40; ++i) recordings.push_back(add("Meeting " + std::to_string(i), i));
    settle();
    activate(window());
    const AudioRecordingSession& far = recordings[36];
    for (int i = 0; i < 200 && !view()->feed()->row(far.id); ++i) {
        // The value is far past the end and the scroll bar cuts it to its maximum. Each jump to
        // the bottom lets the feed add rows, until the wanted one exists or 200 tries are used up.
        view()->feed()->findChild<QScrollArea*>()->verticalScrollBar()->setValue(100000);
        settle();
    }
    ASSERT_NE(view()->feed()->row(far.id), nullptr);
    view()->feed()->row(far.id)->openButton()->setFocus(Qt::TabFocusReason);
    // Started after the focus was put on the row, so that the trail begins with what Return
    // causes.
    auto opening = std::make_unique<FocusTrail>();
    press(Qt::Key_Return);
    settle();
    auto* screen = qobject_cast<RecordingDetailView*>(view()->currentScreen());
    ASSERT_NE(screen, nullptr);
    // The whole trail is compared: a control that held the focus for a moment before Back would be
    // a second entry and fail.
    EXPECT_EQ(opening->landed, std::vector<std::string>{"Back"});
    ASSERT_EQ(QApplication::focusWidget(), screen->backButton());
    auto back = std::make_unique<FocusTrail>();
    press(Qt::Key_Return);
    settle();
    ASSERT_NE(view()->feed(), nullptr);
    // Looked up anew, since the row from before the recording was opened may no longer exist.
    NoteRow* row = view()->feed()->row(far.id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(back->landed, std::vector<std::string>{far.title});
    EXPECT_EQ(QApplication::focusWidget(), row->openButton());
    EXPECT_TRUE(inView(row->openButton()));
}

// A sheet opened from the keyboard and closed with Escape hands the keyboard back to the button that opened it.
TEST_F(ScreensTest, EscapeOnASheetGivesTheKeyboardBackToWhereItWas) {
    show(NavigationItem::recording(library.retro.id));
    for (const QString& opener : {QStringLiteral("Private link"), QStringLiteral("Email"), QStringLiteral("Ask nembit")}) {
        SCOPED_TRACE(opener.toStdString());
        QAbstractButton* button = nullptr;
        // Goes through the buttons by description and skips hidden ones, which can share a name
        // with the button on view.
        for (QAbstractButton* b : view()->currentScreen()->findChildren<QAbstractButton*>())
            if (b->isVisible() && describe(b) == opener) button = b;
        ASSERT_NE(button, nullptr);
        button->setFocus(Qt::TabFocusReason);
        settle();
        press(Qt::Key_Space);
        settle();
        // The sheet deletes itself as it closes.
        const QPointer<QWidget> sheet = QApplication::activeModalWidget();
        ASSERT_NE(sheet, nullptr) << "a sheet opened";
        // The sheet must be the active window before Escape is sent, as press() goes to the
        // focused control.
        activate(sheet);
        press(Qt::Key_Escape);
        settle();
        EXPECT_TRUE(!sheet || !sheet->isVisible());
        // The window system gives the window under the sheet the front again.
        activate(window());
        EXPECT_EQ(describe(QApplication::focusWidget()), opener);
    }
}

TEST_F(KeyboardTest, QuickDictationTabLeavesTheTextAndEscapeClosesTheWindow) {
    app->openWindow("dictation");
    QWidget* dictation = app->window("dictation");
    ASSERT_NE(dictation, nullptr);
    activate(dictation);
    auto* editor = dictation->findChild<QPlainTextEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(editor, "Buy milk");
    press(Qt::Key_Tab);
    settle();
    // A plain text editor takes Tab as a character by default. The unchanged text shows that the
    // key moved the focus and typed nothing.
    EXPECT_EQ(editor->toPlainText(), "Buy milk");
    EXPECT_EQ(describe(QApplication::focusWidget()), "Start dictation");
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_EQ(editor->toPlainText(), "Buy milk");

    // The focus is in the editor here, so Escape has to reach the window from within a text field.
    press(Qt::Key_Escape);
    settle();
    EXPECT_FALSE(dictation->isVisible());
}

TEST_F(KeyboardTest, SettingsAndFindMyCardCloseOnEscapeAndCtrlW) {
    const std::vector<std::pair<const char*, std::function<void()>>> windows{
        {"settings", [this] { app->openSettings(); }}, {"findmy", [this] { app->openWindow("findmy"); }}};
    // The window is opened again for each key, because the key before has closed it: two windows
    // with two keys make four rounds.
    for (const auto& [id, open] : windows)
        for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            SCOPED_TRACE(std::string(id) + " " + key.toString().toStdString());
            open();
            QWidget* shown = app->window(id);
            ASSERT_NE(shown, nullptr);
            activate(shown);
            ASSERT_TRUE(shown->isVisible());
            QWidget* focus = QApplication::focusWidget();
            // A window may open with no control focused; the key then goes to the window itself.
            QTest::keySequence(focus ? focus : shown, key);
            settle();
            EXPECT_FALSE(shown->isVisible());
        }
}

// The app started over a library it has yet to read.
class StartTest : public ::testing::Test, protected test::RigApp {
protected:
    void TearDown() override { app.reset(); }
    // The search field's box as the screen shows it, less what the field holds (its text and caret).
    static QImage edges(QWidget* box) {
        QImage image = box->grab().toImage();
        QPainter blank(&image);
        // Paints over everything but a border four pixels wide, where the keyboard's ring shows. A
        // box of 200 by 30 keeps its rim and loses the 192 by 22 inside.
        blank.fillRect(box->rect().adjusted(4, 4, -4, -4), Qt::black);
        return image;
    }
};

// The window opens ready to search: a key typed at once, while the library is still read, goes to the
// search field, which shows the keyboard's ring from then on only, and the list comes in as its answer.
TEST_F(StartTest, AKeyTypedAsTheWindowOpensSearchesTheLibraryBeingRead) {
    // Added through the first store and settled, so that the recordings are there for the second
    // store to read from the same folder.
    add("Kickoff planning", 1);
    add("Retro", 2);
    settle();
    // Holds background work until the test runs it, which keeps the library unread for as long as
    // the test needs.
    ManualExecutor background;
    rig.store = std::make_unique<RecordingStore>(AppPaths::underRoot(rig.dir.path()), rig.clock, rig.defaults,
                                                 background, main.executor());
    rig.rebuild(rig.mic);
    // Started after the store is swapped, so that the app opens over the library that has yet to
    // be read.
    start();
    ASSERT_TRUE(activate(window()));
    auto* feed = qobject_cast<MainView*>(window()->centralWidget())->feed();
    ASSERT_NE(feed, nullptr);
    NembitSearchField* search = feed->searchField();
    // Taken before a key is pressed; both later pictures are compared with this one.
    const QImage quiet = edges(search);

    // Sent to the window and not to the search field, so the app's own focus decides where the
    // letter goes.
    QTest::keyClick(window()->windowHandle(), Qt::Key_K);
    settle();
    EXPECT_EQ(search->text(), "k");
    EXPECT_NE(edges(search), quiet) << "typing shows where the keyboard is";
    EXPECT_TRUE(feed->searchingState()->isVisible()) << "the library is not read yet";
    // A library still being read must not be presented as one without recordings.
    EXPECT_FALSE(feed->emptyState()->isVisible());

    // Lets the held reading go ahead; had nothing been waiting, the checks above would not have
    // been made during a read.
    ASSERT_TRUE(background.runOne()) << "the list read";
    background.drain();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        return !feed->searchingState()->isVisible();
    }, 20000));
    QStringList shown;
    // Hidden rows are left out, so this is the list as a user sees it. The k is in Kickoff
    // planning and not in Retro.
    for (NoteRow* row : feed->rows())
        if (row->isVisible()) shown << row->titleView()->plainText();
    EXPECT_EQ(shown, QStringList{"Kickoff planning"});

    // Without the focus and its text, the box looks as it did when the window opened.
    search->setText({});
    // Takes the ring off again. A ring already drawn at opening would be in the first picture and
    // missing from this one, and the comparison would fail.
    search->field()->clearFocus();
    settle();
    EXPECT_EQ(edges(search), quiet) << "the field was marked before a key was pressed";
}

} // namespace
} // namespace nembit
