/*
 * Runs the whole app inside the test process and looks at its windows, menus and screens through
 * the widgets themselves. One fixture builds the app over a capture rig, an in-memory sync library
 * and a manual main executor, so recording and sync work stands still until a test drains it. That
 * is why tests act, call settle(), and then look, or leave out the settle() to see a state in
 * between. start() replaces the running app with one built from the fixture's `library` and
 * `effectiveEngine`, so a test sets those first and takes its window pointers afterwards.
 */
#include "app/KeychainStore.h"
#include "app/NembitVersion.h"
#include "base/UserDefaults.h"
#include "platform/http/HttpClient.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/FakeTranscriptionAccess.h"
#include "transcription/CloudSTTEngine.h"
#include "ui/capture/CaptureView.h"
#include "base/AppPaths.h"
#include "base/Executor.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/FirstFrame.h"
#include "support/FocusCycle.h"
#include "support/QtTestApp.h"
#include "support/TestEnvironment.h"
#include "support/WidgetFit.h"
#include "base/Base64.h"
#include "support/MemorySyncLibrary.h"
#include "sync/account/SyncAccount.h"
#include "sync/crypto/SyncChangesPage.h"
#include "sync/crypto/SyncCrypto.h"
#include "sync/crypto/SyncTransportError.h"
#include "sync/engine/SyncEngine.h"
#include "library/MemoryTranscriptionQueueLedger.h"
#include "support/ScriptedTranscriptionWork.h"
#include "transcription/TranscriptionQueue.h"
#include "ui/app/RecordCommands.h"
#include "ui/app/NembitApp.h"
#include "ui/capture/CaptureWidgets.h"
#include "ui/capture/MenuBarView.h"
#include "ui/capture/QuickDictationView.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitToastView.h"
#include "ui/main/HomeFeedView.h"
#include "ui/main/NoteRow.h"
#include "ui/main/ScreenParts.h"
#include "ui/main/Sidebar.h"
#include "ui/recording/RecordingDetailView.h"
#include "ui/recording/RecordingFacts.h"
#include "ui/recording/RecordingHeader.h"
#include "ui/recording/PlayerBar.h"
#include "ui/recording/RecordingToolbar.h"
#include "ui/kit/NembitButton.h"
#include "ui/app/MainWindow.h"
#include "ui/main/MainView.h"
#include "ui/kit/NembitSearchField.h"
#include "../capture/CaptureScreenshot.h"
#include "../main/TestLibraryServices.h"
#include "ui/pocket/FindMyView.h"
#include "ui/settings/AccountSettingsView.h"
#include "ui/settings/SettingsView.h"
#include "ui/transcript/EditorField.h"
#include "ui/transcript/TranscriptSection.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QClipboard>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace nembit {
namespace {

// The app over a capture coordinator with source doubles and a manual main
// executor that also runs the sources' start and stop.
class NembitAppTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse. The Qt application comes first
    // because the widgets need one, and `main` stands above the rig, which is built on its
    // executor.
    QApplication& qt = test::qtTestApp();
    test::ManualMain main;
    test::CaptureCoordinatorRig rig{main.executor()};
    MemoryTranscriptionQueueLedger ledger;
    test::ScriptedTranscriptionWork script;
    // Built from the ledger, the script and the rig's clock, so it has to stay below all three.
    TranscriptionQueue queue{ledger, script.work(), script.modelWait(), rig.clock};
    // Goes up when the launch task asks for the sync account, so the tests read it as the number
    // of launch tasks run, one for each main window opened.
    int launches = 0;
    // A signed-in account with its key, whose engine talks to a service that is always empty.
    struct EmptyService final : SyncTransport {
        // Hands back the position it was asked from with no items: a pass asking from 7 gets 7
        // again, so a pass ends without moving on.
        SyncChangesPage fetchChanges(std::int64_t since, std::int64_t) const override {
            SyncChangesPage page;
            page.next = since;
            return page;
        }
        // Nothing is ever listed, so a fetch by id answers the way a service without that item
        // would.
        SyncFetchedItem fetchItem(const Uuid&) const override { throw SyncTransportError::notFound(); }
        // Accepts the item and answers the next revision, 4 for a put over 3, but keeps nothing:
        // later fetches still find an empty service.
        std::int64_t putItem(const Uuid&, SyncKind, std::int64_t revision, std::string_view) const override {
            return revision + 1;
        }
        std::int64_t deleteItem(const Uuid&, std::int64_t revision) const override { return revision + 1; }
    };
    HttpClient syncHttp;
    // Kept in memory, so the sync key written below does not end up in the keyring of the desktop
    // running the tests.
    KeychainStore syncKeyring{std::make_shared<MemorySecretBackend>(), nullptr};
    std::shared_ptr<test::MemorySyncLibrary> syncLibrary = std::make_shared<test::MemorySyncLibrary>(rig.clock);
    // The lambda is called on the spot, so the key is in the keyring before the account is
    // constructed. The callables in it run later and reach the fixture through `this`, which is
    // why the members they use are declared above.
    SyncAccount sync{[this] {
        // A new random key for each test. The name ends in the id that userId returns below, so
        // the two change together.
        syncKeyring.write(base64::encode(SyncCrypto::newKeyData().view()), "nembit.sync.key.user");
        SyncAccount::Dependencies deps;
        deps.userId = [] { return std::optional<std::string>("user"); };
        deps.client = [this] {
            // The account is given a client, but makeEngine below is not handed it: the engine's
            // passes go to EmptyService and need no network.
            return std::optional<SyncClient>(SyncClient("http://127.0.0.1:9", "token", syncHttp, rig.dir.path()));
        };
        deps.keychain = &syncKeyring;
        deps.clock = &rig.clock;
        deps.syncFolder = rig.dir.path() / "Sync";
        // The engine gets the account's key, while the folder argument is left unused. The library
        // is the shared in-memory one and time is the rig's clock.
        deps.makeEngine = [this](const SecretBytes& key, const std::filesystem::path&) {
            return SyncEngine::make(std::make_shared<EmptyService>(), syncLibrary, key, rig.clock, {});
        };
        return deps;
    }()};
    // Zero while there is no engine, so it can be asked before the launch task has started sync.
    int passes() const { return sync.engine() ? sync.engine()->passCount() : 0; }
    // Waits until the engine is idle with `count` passes run.
    bool passesReach(int count) {
        // Waits for at least `count` passes but succeeds on exactly that many: asked for 3, a
        // fourth pass makes it false. Without an engine passes() is 0, so a count of 1 or more
        // runs out the minute and never follows the engine pointer.
        return main.executor().drainUntil([&] { return passes() >= count && !sync.engine()->isSyncing(); },
                                          std::chrono::seconds(60)) &&
               passes() == count;
    }
    // Waits until no pass runs and none is asked for: a pass asked for while
    // one runs (the desktop's first activation) follows it, however late.
    bool syncSettled() {
        // Being idle once is not enough, as a request still waiting in Qt's or the executor's
        // queue could start another pass. Each round waits for idle, lets queued work run and
        // looks again; ten rounds without rest, or a wait that runs out, give false. The engine
        // has to exist before this is called.
        for (int round = 0; round < 10; ++round) {
            if (!main.executor().drainUntil([&] { return !sync.engine()->isSyncing(); }, std::chrono::seconds(60)))
                return false;
            settle();
            if (!sync.engine()->isSyncing()) return true;
        }
        return false;
    }
    std::unique_ptr<NembitApp> app;
    // What the app wrote to standard output while it was being constructed, filled in by start().
    std::string printed;
    // Copied into the services by start(), so a change made afterwards reaches the app at the next
    // start(). Left empty, the app is given no such function.
    std::function<TranscriptionEngineMode(TranscriptionEngineMode)> effectiveEngine;
    ClientFolderStore folders{rig.dir.path() / "client_folders_v1.json", rig.clock};
    // None shows the main window's shell alone.
    std::function<LibraryServices()> library;

    void SetUp() override { start([this]() -> RecordingStore& { return *rig.store; }); }
    void start(std::function<RecordingStore&()> store) {
        // The task is made of callables, so the store, the settings, the queue and the clock are
        // looked up when it runs. The first one also counts the run.
        NembitLaunchTask task{[this]() -> SyncAccount& {
                                  ++launches;
                                  return sync;
                              },
                              std::move(store),
                              [this]() -> AppSettings& { return rig.settings; },
                              [this]() -> TranscriptionQueue& { return queue; },
                              [this]() -> Clock& { return rig.clock; }};
        // The old app goes before the new one is made, so two never share the rig. Window and view
        // pointers taken before a start() are dead after it.
        app.reset();
        // The capture spans the constructor alone, which keeps `printed` to what the app says as
        // it is built.
        testing::internal::CaptureStdout();
        NembitApp::Services services{&rig.coordinator(), [this] { return rig.settings.consentReminder(); }, task,
                                        [this]() -> SyncAccount& { return sync; },
                                        [this]() -> AccountManager& { return rig.account; }};
        services.effectiveEngine = effectiveEngine;
        services.library = library;
        app = std::make_unique<NembitApp>(std::move(services));
        printed = testing::internal::GetCapturedStdout();
        // Shows the first window's effects: the launch task has run by the time start() returns,
        // so tests can count it at once.
        settle();
    }
    // The app goes while the whole fixture still stands. `folders`, `effectiveEngine` and
    // `library` are declared below `app`, so without this they would be destroyed before it.
    void TearDown() override { app.reset(); }

    // Lets posted Qt work run, closed windows go away and coordinator work finish.
    void settle() {
        // One kind of work can bring about another: a Qt event may post to the executor, and what
        // the executor runs may post Qt events or close a window. Three rounds let such short
        // chains finish. Deferred deletes are sent by name because processEvents() called outside
        // an event loop leaves them waiting.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            main.drain();
        }
    }
    // The app over the test library, holding one hour-long recording, its main window at its smallest.
    AudioRecordingSession atTheSmallestWindow(const std::string& title, std::vector<ActionItem> todos = {}) {
        // SetUp() has already started an app without a library, so the library is set here and the
        // app started again. Callers have to fetch windows after this call.
        library = [&] { return test::libraryServices(rig, folders, rig.archive); };
        // Gives back the mode it is asked about, so the chosen engine is taken as it stands.
        effectiveEngine = [](TranscriptionEngineMode chosen) { return chosen; };
        start([this]() -> RecordingStore& { return *rig.store; });
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = rig.clock.now();
        // 3725 seconds are 1 hour, 2 minutes and 5 seconds, so the length shown needs its hours
        // too. It is set by hand; the audio file below is written with a length of 1.
        r.duration = 3725;
        r.sourceDeviceName = "Built-in Microphone";
        r.localAudioURL = rig.writeCapture("planning.wav", 1);
        if (!todos.empty()) r.actionItems = std::move(todos);
        // Added after the start, so the recording reaches the feed as a change to a running app.
        // This is an EXPECT because an ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(rig.store->add(r));
        QMainWindow* window = app->mainWindows().front();
        window->resize(window->minimumSize());
        settle();
        return r;
    }
    // The recording's screen in the smallest main window.
    RecordingDetailView* recordingScreen(const Uuid& id) {
        // Null when the window shows no MainView, and again below when the selection did not lead
        // to a recording's screen, so callers assert on the result before using it.
        auto* view = qobject_cast<MainView*>(app->mainWindows().front()->centralWidget());
        if (!view) return nullptr;
        view->setSelection(NavigationItem::recording(id));
        settle();
        return qobject_cast<RecordingDetailView*>(view->currentScreen());
    }
    void closeAllMainWindows() {
        // Closing takes effect fully in settle(), which also sends the windows their deferred
        // deletes. After it, pointers to these windows must not be used.
        for (QMainWindow* window : app->mainWindows()) window->close();
        settle();
    }
    QMenu* fileMenu(QMainWindow* window) const {
        // The text is compared with its ampersand, which marks the Alt key letter and is part of
        // what text() returns. Null if no menu matches.
        for (QAction* action : window->menuBar()->actions())
            if (action->text() == "&File") return action->menu();
        return nullptr;
    }
};

// Screen readers find quick dictation and the settings as windows of their
// own, named by their titles; in them, as in every window of the app, a
// control reached by Tab shows that it holds the focus.
TEST_F(NembitAppTest, TheSingleWindowsReadAsNamedWindowsWhoseControlsShowKeyboardFocus) {
    // Both windows are made on demand, so they have to be opened before app->window() can give
    // them.
    app->openWindow("dictation");
    app->openSettings();
    settle();
    for (const auto& [id, title] : {std::pair{"dictation", "Quick dictation"}, std::pair{"settings", "Settings"}}) {
        QWidget* window = app->window(id);
        ASSERT_NE(window, nullptr) << id;
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(window);
        EXPECT_EQ(read->role(), QAccessible::Window) << id;
        EXPECT_EQ(read->text(QAccessible::Name), title) << id;
    }
    // The cycle is given settle() to run between its steps, so a move of the focus has been
    // handled before the next stop is looked at.
    const auto stops = test::tabCycle(app->window("dictation"), [this] { settle(); });
    // Guards the check after it, which a list with no or few stops would pass without showing
    // much.
    EXPECT_GE(stops.size(), 5u);
    test::expectNamedAndShowingFocus(stops);
}

// Settings, find my card and quick dictation open over the main window they were asked from, wherever the
// user put it, rather than where the window system finds room; opened again, each is where the user left it,
// unless the main window has moved since: then over the main window where it is now.
TEST_F(NembitAppTest, TheOtherWindowsOpenOverTheMainWindowWhereItIsNow) {
    // This local hides the fixture's executor of the same name; settle() still drains that one.
    QMainWindow* main = app->mainWindows().front();
    const QRect screen = main->screen()->availableGeometry();
    // QRect::right() is the last column inside, hence the + 1. On a screen of 1920 by 1080 the
    // window starts at 960, 440 and ends at 1860, 1040: 60 from the right edge and 40 from the
    // bottom, far from the middle, where a window placed by other means might land by chance.
    main->setGeometry(QRect(screen.right() + 1 - 960, screen.bottom() + 1 - 640, 900, 600));
    settle();
    const std::vector<std::pair<const char*, std::function<void()>>> windows{
        {"settings", [this] { app->openSettings(); }},
        {"findmy", [this] { app->openWindow("findmy"); }},
        {"dictation", [this] { app->openWindow("dictation"); }}};
    for (const auto& [id, open] : windows) {
        SCOPED_TRACE(id);
        open();
        settle();
        QWidget* window = app->window(id);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->isVisible());
        // Compares the centres of the whole frames, title bars included. The 4 pixels in all leave
        // room for halves lost when a size is odd.
        const QPoint off = window->frameGeometry().center() - main->frameGeometry().center();
        EXPECT_LE(off.manhattanLength(), 4) << off.x() << ", " << off.y();
        EXPECT_TRUE(screen.contains(window->frameGeometry()));

        // Near the screen's top left, well away from the main window's centre, so going back to
        // this spot cannot be mistaken for being centred again.
        const QPoint moved = screen.topLeft() + QPoint(30, 40);
        window->move(moved);
        // `window` is used again after closing and after settle() has sent the deferred deletes,
        // so this relies on a closed single window being hidden and kept, not destroyed.
        window->close();
        settle();
        open();
        settle();
        EXPECT_EQ(window->pos(), moved) << "opened again where it was left";
        window->close();
        settle();

        // The main window moves while the other one is closed, so the remembered place and the
        // place over the main window now differ, and opening has to choose the second.
        main->move(main->pos() - QPoint(200, 150));
        settle();
        open();
        settle();
        const QPoint over = window->frameGeometry().center() - main->frameGeometry().center();
        EXPECT_LE(over.manhattanLength(), 4) << "over the main window where it is now, not " << over.x() << ", "
                                             << over.y() << " from it";
        window->close();
        // Puts the main window back for the next turn; otherwise it would creep up and left by 200
        // and 150 with each window tried.
        main->move(main->pos() + QPoint(200, 150));
        settle();
    }
}

// A new window opens down and to the right of the one it was asked from, as desktops cascade their windows,
// not exactly over it; one that would run off the screen starts again at its top.
TEST_F(NembitAppTest, ANewWindowOpensOffsetFromTheOneItWasAskedFrom) {
    QMainWindow* first = app->mainWindows().front();
    const QRect screen = first->screen()->availableGeometry();
    // Starting near the top left leaves room for the two steps down and right that the loop takes.
    first->move(screen.topLeft() + QPoint(40, 40));
    settle();
    // Found by its text in the first window's menu and triggered for every opening below. Which
    // window it counts as asked from is therefore decided by the active window.
    QAction* newWindow = nullptr;
    for (QAction* action : fileMenu(first)->actions())
        if (action->text() == "New window") newWindow = action;
    ASSERT_NE(newWindow, nullptr);
    QMainWindow* asked = first;
    // Two openings, the second asked from the first new window, show that the step is taken from
    // the asking window and not from the one opened at launch.
    for (int opened = 0; opened < 2; ++opened) {
        newWindow->trigger();
        settle();
        QMainWindow* next = app->mainWindows().back();
        ASSERT_NE(next, asked);
        const QPoint off = next->pos() - asked->pos();
        EXPECT_GE(off.x(), 20);
        EXPECT_GE(off.y(), 20);
        EXPECT_EQ(off.x(), off.y()) << "down and to the right alike";
        EXPECT_TRUE(screen.contains(next->frameGeometry()));
        // Makes the new window the one the next opening is asked from, as the action itself still
        // belongs to the first window.
        QApplication::setActiveWindow(next);
        asked = next;
    }
    // Near the screen's bottom right there is no room further on.
    asked->move(screen.bottomRight() - QPoint(asked->frameGeometry().width(), asked->frameGeometry().height()));
    settle();
    // The window asked from is still the active one and its frame now reaches the corner, so any
    // step down and right would leave the screen. The test asks that the new window is whole on
    // the screen and not exactly over the other; it does not fix the spot.
    newWindow->trigger();
    settle();
    EXPECT_TRUE(screen.contains(app->mainWindows().back()->frameGeometry()));
    EXPECT_NE(app->mainWindows().back()->pos(), asked->pos());
}

TEST_F(NembitAppTest, StartsWithTheBuildLineAndItsFiveScenes) {
    // The whole captured output is compared, so any other line printed during construction fails
    // here too.
    EXPECT_EQ(printed, NembitVersion::buildLine() + "\n");

    // Ids and titles are compared as one ordered list, so a scene added, dropped or moved shows up
    // as well as one renamed.
    std::vector<std::pair<QString, QString>> ids;
    for (const auto& scene : NembitApp::scenes()) ids.emplace_back(scene.id, scene.title);
    const std::vector<std::pair<QString, QString>> expected{{"main", "nembit"},
                                                            {"dictation", "Quick dictation"},
                                                            {"findmy", "Find my Pocket card"},
                                                            {"", "nembit"},
                                                            {"settings", ""}};
    EXPECT_EQ(ids, expected);

    // 1. One main window at launch, running its launch task once shown.
    ASSERT_EQ(app->mainWindows().size(), 1);
    QMainWindow* first = app->mainWindows().front();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->objectName(), "main");
    EXPECT_EQ(first->windowTitle(), "nembit");
    EXPECT_EQ(first->minimumSize(), QSize(880, 580));
    EXPECT_NE(qobject_cast<MainView*>(first->centralWidget()), nullptr);
    EXPECT_EQ(launches, 1);

    // 2, 3 and 5 open only when asked for, each once.
    for (const char* id : {"dictation", "findmy", "settings"}) EXPECT_EQ(app->window(id), nullptr) << id;
    // Asked for twice on purpose: a second request for a single window has to be harmless.
    app->openWindow("dictation");
    app->openWindow("dictation");
    app->openWindow("findmy");
    app->openSettings();
    struct Single {
        const char* id;
        const char* title;
        // Tells by the view found inside that the window holds its own content, which its id and
        // title alone would not show.
        std::function<bool(QWidget*)> shows;
    };
    const Single singles[] = {
        {"dictation", "Quick dictation", [](QWidget* w) { return w->findChild<QuickDictationView*>() != nullptr; }},
        {"findmy", "Find my Pocket card", [](QWidget* w) { return w->findChild<FindMyView*>() != nullptr; }},
        {"settings", "Settings",
         [](QWidget* w) {
             // A new settings window opens on Recording.
             auto* view = w->findChild<SettingsView*>();
             return view != nullptr && view->tab() == SettingsView::Tab::recording;
         }},
    };
    for (const Single& s : singles) {
        QWidget* window = app->window(s.id);
        ASSERT_NE(window, nullptr) << s.id;
        EXPECT_TRUE(window->isVisible()) << s.id;
        EXPECT_EQ(window->windowTitle(), s.title);
        EXPECT_TRUE(s.shows(window)) << s.id;
    }
    EXPECT_EQ(qt.topLevelWidgets().count(app->window("dictation")), 1);

    // More than one main window, each with its own launch task.
    app->openWindow("main");
    // The second window's launch task runs in here, which takes `launches` from 1 to 2.
    settle();
    EXPECT_EQ(app->mainWindows().size(), 2);
    EXPECT_EQ(launches, 2);

    // 4. The menu-bar extra opens its panel.
    ASSERT_NE(app->menuBarExtra(), nullptr);
    EXPECT_EQ(app->menuBarExtra()->toolTip(), "nembit");
    EXPECT_EQ(app->menuBarSymbol(), "waveform");
    EXPECT_FALSE(app->menuBarExtra()->icon().isNull());
    // The first toggle makes the panel and shows it. The second one below hides it and keeps it,
    // as menuBarPanel() is still followed afterwards.
    app->toggleMenuBarPanel();
    ASSERT_NE(app->menuBarPanel(), nullptr);
    EXPECT_TRUE(app->menuBarPanel()->isVisible());
    EXPECT_NE(app->menuBarPanel()->findChild<MenuBarView*>(), nullptr);
    app->toggleMenuBarPanel();
    EXPECT_FALSE(app->menuBarPanel()->isVisible());
}

// A button's tooltip names the keys of its command as this desktop writes them, the File menu's way, and the
// Super key by the name it has here; the keys it names do what the button does.
TEST_F(NembitAppTest, TooltipsNameTheKeysTheirCommandsTake) {
    // Restarts the app with a library, which the feed and its buttons need.
    atTheSmallestWindow("Planning");
    QMainWindow* window = app->mainWindows().front();
    auto* view = window->findChild<MainView*>();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->feed(), nullptr);
    // The keys in the tooltip's closing brackets.
    const auto named = [](const QWidget* button) {
        // Takes what stands between the last opening bracket and a closing one at the very end.
        // "Record (Ctrl+R)" has 15 characters and its bracket at 7, so mid(8, 6) gives "Ctrl+R". A
        // tooltip that does not end in a bracket gives an empty string.
        const QString tip = button->toolTip();
        const qsizetype open = tip.lastIndexOf(QLatin1Char('('));
        return open < 0 || !tip.endsWith(QLatin1Char(')')) ? QString() : tip.mid(open + 1, tip.size() - open - 2);
    };
    // NativeText is the form meant for people to read on this platform, the one to hold the
    // tooltips against.
    const auto menuText = [](const QAction* action) { return action->shortcut().toString(QKeySequence::NativeText); };
    RecordCommands& commands = *app->commands();
    EXPECT_EQ(named(view->feed()->dictateButton()), menuText(commands.dictationAction()));
    EXPECT_EQ(named(view->recordButton()), menuText(commands.recordAction()));
    EXPECT_EQ(named(view->importButton()), menuText(commands.importAction()));

    const QString sidebar = named(view->sidebarToggle());
    EXPECT_EQ(sidebar, "Ctrl+Super+S");
    // Window shortcuts go to the active window, so the keys sent below would do nothing if it were
    // not active yet.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The state before is kept and compared, so the check holds whether the sidebar starts folded
    // or shown.
    const bool shown = view->sidebarShown();
    // Qt's own name for the Super key is Meta, and fromString() knows that one: "Ctrl+Super+S" has
    // to become "Ctrl+Meta+S" before it can be read as keys.
    QTest::keySequence(window, QKeySequence::fromString(QString(sidebar).replace("Super", "Meta")));
    settle();
    EXPECT_NE(view->sidebarShown(), shown) << "the keys the tooltip names show or hide the sidebar";
}

// At the smallest window the transcript editor opens at the height it keeps, follows the caret as a paste
// grows it, and keeps Save transcript in view, also while a warning toast shows under the page.
TEST_F(NembitAppTest, AtTheSmallestWindowTheTranscriptEditorKeepsTheCaretAndSaveInView) {
    const AudioRecordingSession r = atTheSmallestWindow("Roof repair call");
    rig.store->modify(r.id, [](AudioRecordingSession& s) {
        // Seven paragraphs, each a few lines long where the column is narrow.
        std::string text;
        for (int i = 1; i <= 7; ++i)
            text += "Paragraph " + std::to_string(i) + ": we went through the roof, the gutters, the quote from the "
                    "builder and who checks the permits before we meet again next week.\n";
        s.transcriptText = text;
    });
    QMainWindow* window = app->mainWindows().front();
    RecordingDetailView* screen = recordingScreen(r.id);
    ASSERT_NE(screen, nullptr);
    screen->setSelectedTab(RecordingDetailView::DetailTab::source);
    settle();
    TranscriptSection* pane = screen->transcriptPane();
    QScrollArea* page = nullptr;
    // Climbs from the pane to the nearest scroll area around it, which is the page that has to
    // move for the caret.
    for (QWidget* up = pane->parentWidget(); up && !page; up = up->parentWidget()) page = qobject_cast<QScrollArea*>(up);
    ASSERT_NE(page, nullptr);
    QWidget* viewport = page->viewport();
    // Both helpers work in the viewport's coordinates, and contains() asks for the whole
    // rectangle: a button with one row of pixels below the edge is not in view.
    const auto inView = [&](const QRect& rect) { return viewport->rect().contains(rect); };
    const auto shownOnPage = [&](QWidget* widget) { return QRect(widget->mapTo(viewport, QPoint()), widget->size()); };

    // Holds the editor's height at the first paint in which it is being edited; later paints leave
    // it alone. The watch has to be in place before the click, or a wrong height in the first
    // frame would be missed.
    std::optional<int> firstHeight;
    test::PaintWatch painted(window, [&] {
        if (!firstHeight && pane->isEditingTranscript()) firstHeight = pane->transcriptField()->height();
    });
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EditorField* field = pane->transcriptField();
    // Until the field has the height it asks for and the page has moved for it.
    const auto grown = [&] {
        // Settles on each try, since the new height and the page's scrolling follow through posted
        // work. After 5 seconds without a match it gives false.
        return QTest::qWaitFor([&] {
            settle();
            return field->isVisible() && field->height() == field->sizeHint().height();
        }, 5000);
    };
    pane->editTranscriptButton()->click();
    ASSERT_TRUE(grown());
    ASSERT_TRUE(firstHeight) << "the editor was painted";
    // A difference means the user would see the editor jump right after it opened.
    EXPECT_EQ(*firstHeight, field->height()) << "the editor changed height after its first frame";
    EXPECT_TRUE(inView(shownOnPage(pane->saveTranscriptButton())));

    // Forty lines pasted at the end: the page follows the caret, and Save stays under it in view.
    QPlainTextEdit* editor = field->editor();
    editor->setFocus();
    // The paste goes in at the caret, so the caret has to be at the end first for the text to grow
    // downwards.
    editor->moveCursor(QTextCursor::End);
    QString pasted;
    // Every line begins with its line break, so the paste adds exactly forty lines below the
    // existing text.
    for (int i = 1; i <= 40; ++i) pasted += QStringLiteral("\nLine %1 of what was said.").arg(i);
    QApplication::clipboard()->setText(pasted);
    editor->paste();
    settle();
    ASSERT_TRUE(grown()) << "the field grows with the text";
    test::saveScreenshot(*window, "min-size-transcript-pasted");
    // Where the caret blinks, on the page and inside the field's own scrolled text.
    const auto caretShown = [&] {
        // Two scrolled areas lie around the caret. It must be inside the editor's own viewport,
        // and that spot, mapped onto the page, must be inside the page's viewport; either one
        // alone could be true with the caret hidden by the other.
        const QRect caret = editor->cursorRect();
        return editor->viewport()->rect().contains(caret) &&
               inView(QRect(editor->viewport()->mapTo(viewport, caret.topLeft()), caret.size()));
    };
    EXPECT_TRUE(caretShown()) << "the caret is out of view";
    EXPECT_TRUE(inView(shownOnPage(pane->saveTranscriptButton()))) << "Save is out of view";
    // However long the text, the field stays no taller than the page and scrolls inside itself. A
    // taller field could not show its caret and keep Save in view together.
    EXPECT_LE(field->height(), viewport->height());

    // A warning toast under the page takes room from it; the page moves so that Save stays in view, uncovered.
    screen->setToast(Toast{"Could not play this recording.", Toast::Kind::failure});
    // The toast takes height from the viewport, so this waits again until the field has the height
    // it now asks for.
    ASSERT_TRUE(grown());
    test::saveScreenshot(*window, "min-size-transcript-toast");
    NembitButton* save = pane->saveTranscriptButton();
    EXPECT_TRUE(inView(shownOnPage(save))) << "Save is out of view while the toast shows";
    EXPECT_TRUE(caretShown()) << "the caret is out of view while the toast shows";
    ASSERT_TRUE(screen->toastSlot()->isVisible());
    // Both rectangles are mapped to the window, as the toast's slot is outside the page. The view
    // check above would not notice something lying over the button.
    const QRect saveInWindow(save->mapTo(window, QPoint()), save->size());
    const QRect toastInWindow(screen->toastSlot()->mapTo(window, QPoint()), screen->toastSlot()->size());
    EXPECT_FALSE(saveInWindow.intersects(toastInWindow)) << "the toast covers Save";
}

TEST_F(NembitAppTest, FileMenuCommandsFollowTheCoordinator) {
    QMenu* file = fileMenu(app->mainWindows().front());
    ASSERT_NE(file, nullptr);
    QStringList titles;
    QStringList shortcuts;
    for (QAction* action : file->actions()) {
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        // PortableText is the same on every platform, so the expected strings below can be written
        // out.
        shortcuts << action->shortcut().toString(QKeySequence::PortableText);
    }
    EXPECT_EQ(titles, (QStringList{"New window", "-", "Start recording", "Import audio file…", "-", "Quick dictation",
                                   "Find my Pocket card", "-", "Export or send a recording…", "Settings…", "Quit"}));
    // Takes entries 2 to 6: record, import, a separator, dictation and the card finder. The two
    // empty strings belong to the separator and the card finder.
    EXPECT_EQ(shortcuts.mid(2, 5), (QStringList{"Ctrl+R", "Ctrl+I", "", "Ctrl+Shift+D", ""}));

    RecordCommands& commands = *app->commands();
    CaptureCoordinator& coordinator = rig.coordinator();
    struct Expect {
        const char* step;
        const char* title;
        bool recordEnabled;
        bool importEnabled;
        const char* symbol;
    };
    // Checks one moment of the coordinator against the menu and the menu-bar symbol together.
    // Dictation and the card finder are expected to stay enabled in all of them, so they are not
    // in the table.
    auto check = [&](const Expect& e) {
        SCOPED_TRACE(e.step);
        EXPECT_EQ(commands.recordAction()->text(), e.title);
        EXPECT_EQ(commands.recordAction()->isEnabled(), e.recordEnabled);
        EXPECT_EQ(commands.importAction()->isEnabled(), e.importEnabled);
        EXPECT_TRUE(commands.dictationAction()->isEnabled());
        EXPECT_TRUE(commands.findMyAction()->isEnabled());
        EXPECT_EQ(app->menuBarSymbol(), e.symbol);
    };
    check({"idle", "Start recording", true, true, "waveform"});

    // No settle() follows: the source's start waits on the manual executor, which holds the
    // coordinator in its starting state long enough to be checked.
    commands.recordAction()->trigger();
    ASSERT_TRUE(coordinator.isStartingRecording());
    check({"starting", "Start recording", false, true, "waveform"});
    // Triggering a disabled QAction does nothing, so this second press must neither stop nor
    // restart the start under way.
    commands.recordAction()->trigger();
    EXPECT_TRUE(coordinator.isStartingRecording()) << "a greyed-out command does nothing";

    // Runs the waiting start, which takes the coordinator from starting to recording.
    main.drain();
    ASSERT_TRUE(coordinator.isRecording());
    check({"recording", "Stop recording", true, false, "record.circle.fill"});
    // Import is disabled during a recording, so the trigger must not open the file chooser.
    commands.importAction()->trigger();
    EXPECT_FALSE(coordinator.showingFileImporter());

    commands.recordAction()->trigger();
    EXPECT_FALSE(coordinator.isRecording());
    // Checked only if it can be seen: processing may already be over when the stop returns.
    // settle() then finishes it either way.
    if (coordinator.isProcessing()) check({"processing", "Start recording", false, false, "waveform"});
    settle();
    ASSERT_FALSE(coordinator.isProcessing()) << coordinator.statusMessage();
    check({"finished", "Start recording", true, true, "waveform"});

    commands.importAction()->trigger();
    EXPECT_TRUE(coordinator.showingFileImporter());
    commands.dictationAction()->trigger();
    EXPECT_NE(app->window("dictation"), nullptr);
    commands.findMyAction()->trigger();
    EXPECT_NE(app->window("findmy"), nullptr);
}

TEST_F(NembitAppTest, RecordWithTheConsentReminderBringsAMainWindowFirst) {
    // With the reminder on, recording has to ask first, and the question needs a main window to
    // stand in. All of them are closed next, so the app must open one itself.
    rig.settings.setConsentReminder(true);
    closeAllMainWindows();
    ASSERT_TRUE(app->mainWindows().isEmpty());
    app->commands()->recordAction()->trigger();
    // Looked at without a settle(), so the window has to be there as soon as the command returns.
    EXPECT_EQ(app->mainWindows().size(), 1);
    EXPECT_TRUE(rig.coordinator().consentPending());
    EXPECT_FALSE(app->commands()->recordAction()->isEnabled());
    EXPECT_TRUE(app->commands()->importAction()->isEnabled());

    // With the reminder off, no window is brought forward.
    rig.coordinator().declineConsent();
    // The pending question was declined just before, as it keeps the record command disabled.
    rig.settings.setConsentReminder(false);
    closeAllMainWindows();
    app->commands()->recordAction()->trigger();
    EXPECT_TRUE(app->mainWindows().isEmpty());
    EXPECT_TRUE(rig.coordinator().isStartingRecording());
    settle();
    // Finish the recording so no work is left behind the test.
    app->commands()->recordAction()->trigger();
    // The first settle() above let the recording begin; the command then stops it, and this one
    // lets the stop and the storing finish.
    settle();
    EXPECT_FALSE(rig.coordinator().isRecording());
}

TEST_F(NembitAppTest, ActivationAsksForSyncOnlyWhileAMainWindowIsOpen) {
    // An ASSERT, because the waits below follow the engine pointer.
    ASSERT_TRUE(sync.hasEngine()) << "the launch task started sync";
    // The desktop may already have made the app active when its first window showed.
    ASSERT_TRUE(syncSettled());
    // Counted once sync has come to rest, so that a pass left over from the launch is not taken
    // for one asked for here.
    const int before = passes();
    app->applicationBecameActive();
    EXPECT_TRUE(passesReach(before + 1));
    app->openMainWindow();
    settle();
    app->applicationBecameActive();
    // One pass from the first activation and two from this one, as two windows are open: 1 + 2 =
    // 3. Opening the second window adds none of its own.
    EXPECT_TRUE(passesReach(before + 3)) << "each open main window asks";

    closeAllMainWindows();
    app->applicationBecameActive();
    // The engine is idle already and the count unchanged, so the next check would pass at once.
    // Settling first gives an unwanted pass the chance to start and be counted.
    settle();
    EXPECT_TRUE(passesReach(before + 3));

    app->openMainWindow();
    settle();
    // One run for the window from SetUp(), one for the second window and one for this.
    EXPECT_EQ(launches, 3) << "a main window opened again runs the launch task again";
}

// The line goes when the library is in, and nothing below it moves then: a
// click aimed at the search field lands there.
TEST_F(NembitAppTest, MainWindowSaysTheLibraryIsOpeningUntilItIsIn) {
    // The store loads on this executor, and nothing runs there until it is drained. That keeps the
    // library opening for as long as the test needs.
    ManualExecutor background;
    RecordingStore loading(AppPaths::underRoot(rig.dir.path()), rig.clock, rig.defaults, background, main.executor());
    library = [&] {
        LibraryServices s = test::libraryServices(rig, folders, rig.archive);
        // The test library's services with the one store that matters exchanged, so the window and
        // the launch task both see the store that is still loading.
        s.store = &loading;
        return s;
    };
    start([&]() -> RecordingStore& { return loading; });
    QMainWindow* window = app->mainWindows().front();
    auto* line = window->findChild<NembitText*>("libraryLoading");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->plainText(), "Opening your library…");
    auto* view = qobject_cast<MainView*>(window->centralWidget());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->feed(), nullptr);
    QWidget* search = view->feed()->searchField();
    // Taken relative to the window while the line still shows, for comparing once it has gone.
    const QPoint before = search->mapTo(window, QPoint(0, 0));
    // Does the loading; the settle() after it lets the result arrive on the main executor and the
    // window take it in.
    background.drain();
    settle();
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(search->mapTo(window, QPoint(0, 0)), before) << "the search field moved when the line went";
    // The app uses `loading`, a local here, so it has to go before this function ends. TearDown()
    // would come too late.
    app.reset();
}

TEST_F(NembitAppTest, TheMainWindowOpensOnTheHomeFeed) {
    // SetUp() started the app without a library, so it is set now and the app started again.
    library = [&] { return test::libraryServices(rig, folders, rig.archive); };
    start([this]() -> RecordingStore& { return *rig.store; });
    auto* view = qobject_cast<MainView*>(app->mainWindows().front()->centralWidget());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->feed(), nullptr);
    EXPECT_EQ(view->feed()->emptyTitle()->plainText(), "No recordings yet");
    test::saveScreenshot(*app->mainWindows().front(), "app-new-library");

    AudioRecordingSession r;
    r.id = Uuid::random();
    r.title = "First meeting";
    r.createdAt = rig.clock.now();
    r.localAudioURL = rig.writeCapture("first.wav", 1);
    ASSERT_TRUE(rig.store->add(r));
    // The feed is not rebuilt by the test: the row has to appear because the store changed.
    settle();
    ASSERT_EQ(view->feed()->rows().size(), 1);
    test::saveScreenshot(*app->mainWindows().front(), "app-with-a-recording");
    app.reset();
}

TEST_F(NembitAppTest, AtTheSmallestWindowTheFeedAndTheRecordingScreenShowEverythingWhole) {
    const AudioRecordingSession r = atTheSmallestWindow("Quarterly planning with the whole product and design team");
    QMainWindow* window = app->mainWindows().front();
    // The rest of the test means something only at this size, so it stops here if the window could
    // not shrink to it.
    ASSERT_EQ(window->size(), QSize(880, 580));
    auto* view = qobject_cast<MainView*>(window->centralWidget());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->feed()->rows().size(), 1);
    test::saveScreenshot(*window, "min-size-feed");

    NoteRow* row = view->feed()->rows()[0];
    auto* list = view->feed()->findChild<QScrollArea*>();
    ASSERT_NE(list, nullptr);
    // A sideways scroll bar would mean the rows ask for more width than the window has.
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    for (QWidget* part : std::initializer_list<QWidget*>{row, row->starButton(), row->playButton()})
        EXPECT_EQ(test::clipping(*part), QString()) << test::clipping(*part).toStdString();
    // The meta line ends with the source, whole.
    const auto pieces = row->findChildren<NembitText*>();
    // Finds the piece by its text, as the row holds several. clipping() then tells whether a
    // parent cuts it off, and cutShort() whether the text itself was shortened; a text can pass
    // one and fail the other.
    const auto source = std::find_if(pieces.begin(), pieces.end(),
                                     [](NembitText* t) { return t->plainText() == "Built-in Microphone"; });
    ASSERT_NE(source, pieces.end());
    EXPECT_EQ(test::clipping(**source), QString()) << test::clipping(**source).toStdString();
    EXPECT_FALSE(test::cutShort(**source));

    // Opens the recording by its row, the way a user would, rather than by setting the selection.
    row->openButton()->click();
    settle();
    auto* screen = qobject_cast<RecordingDetailView*>(view->currentScreen());
    ASSERT_NE(screen, nullptr);
    test::saveScreenshot(*window, "min-size-recording");
    RecordingToolbar* toolbar = screen->toolbar();
    ASSERT_NE(toolbar->backButton(), nullptr);
    for (NembitButton* button : {toolbar->backButton(), toolbar->askButton(), toolbar->linkButton(),
                                 toolbar->emailButton(), toolbar->exportButton(), toolbar->moreButton()}) {
        EXPECT_EQ(test::clipping(*button).toStdString(), "") << button->accessibleName().toStdString();
        EXPECT_FALSE(test::cutShort(*button)) << button->accessibleName().toStdString();
    }
    // The more button is left out of this loop, which asks for words on the button and not just a
    // whole outline.
    for (NembitButton* button : {toolbar->backButton(), toolbar->askButton(), toolbar->linkButton(),
                                 toolbar->emailButton(), toolbar->exportButton()})
        EXPECT_FALSE(button->text().isEmpty()) << button->accessibleName().toStdString();
    EXPECT_EQ(toolbar->backButton()->text(), "Back");

    // The to-dos and the record screen too, with nothing cut at their sides.
    for (const auto& [item, name] : {std::pair{NavigationItem::todos(), "min-size-todos"},
                                     std::pair{NavigationItem::devices(), "min-size-record"}}) {
        view->setSelection(item);
        settle();
        test::saveScreenshot(*window, name);
        for (QScrollArea* area : view->currentScreen()->findChildren<QScrollArea*>())
            EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << name;
    }
    view->setSelection(NavigationItem::recording(r.id));
    settle();
    // The selection went through other screens, so the screen is fetched again instead of trusting
    // the pointer from before.
    screen = qobject_cast<RecordingDetailView*>(view->currentScreen());
    ASSERT_NE(screen, nullptr);

    // The room came from folding the sidebar away, which a wider window brings back.
    EXPECT_FALSE(view->sidebarShown());
    // Wide enough for the sidebar to return by itself; the test does not toggle it.
    window->resize(1280, 800);
    settle();
    EXPECT_TRUE(view->sidebarShown());
    EXPECT_FALSE(screen->toolbar()->askButton()->text().isEmpty());
    app.reset();
}

// A title of markup, shown as typed, with a word longer than any line, and
// enough to-dos that the side column scrolls: at the smallest window the
// recording screen still shows its star, its player and its buttons whole.
TEST_F(NembitAppTest, AtTheSmallestWindowALongUnbrokenTitleCutsNothingElse) {
    // Twelve to-dos make the side column taller than the smallest window, and its vertical scroll
    // bar then takes some of the width.
    std::vector<ActionItem> todos;
    for (int i = 0; i < 12; ++i) {
        ActionItem item;
        item.id = Uuid::random();
        item.task = "Follow up on point " + std::to_string(i + 1);
        todos.push_back(item);
    }
    const AudioRecordingSession r = atTheSmallestWindow(
        "<b>bold</b><img src=x> & <i>it</i> Donaudampfschifffahrtsgesellschaftskapitaensmuetzenversammlung", todos);
    QMainWindow* window = app->mainWindows().front();
    ASSERT_EQ(window->size(), QSize(880, 580));
    RecordingDetailView* screen = recordingScreen(r.id);
    ASSERT_NE(screen, nullptr);
    test::saveScreenshot(*window, "min-size-long-title");

    // Comparing with the stored title shows that the tags were neither interpreted nor stripped.
    EXPECT_EQ(screen->header()->titleView()->plainText().toStdString(), r.title) << "shown as typed";
    // Nothing is cut at the sides (the column scrolls up and down).
    const auto cutAtTheSide = [](const QWidget& widget) {
        // Climbs through all parents and compares left and right edges in the window's
        // coordinates. A widget from 600 to 900 inside a parent from 0 to 880 is cut. Heights are
        // ignored, because parts scrolled out above or below are fine here.
        int left = widget.mapTo(widget.window(), QPoint(0, 0)).x(), right = left + widget.width();
        for (const QWidget* p = widget.parentWidget(); p; p = p->parentWidget()) {
            const int x = p->mapTo(widget.window(), QPoint(0, 0)).x();
            if (left < x || right > x + p->width()) return true;
        }
        return false;
    };
    EXPECT_FALSE(cutAtTheSide(*screen->header()->starButton()));
    EXPECT_FALSE(cutAtTheSide(*screen->playerBar()));
    NembitButton* archive = screen->factsPanel()->archiveButton();
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->text(), "Back up to your archive");
    EXPECT_FALSE(test::cutShort(*archive)) << archive->width() << " < " << archive->sizeHint().width();
    for (QScrollArea* area : screen->findChildren<QScrollArea*>())
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    app.reset();
}

// The sidebar shown at the smallest window leaves the transcript's own actions their whole names.
TEST_F(NembitAppTest, AtTheSmallestWindowWithTheSidebarTheTranscriptsActionsShowWhole) {
    const AudioRecordingSession r = atTheSmallestWindow("Planning");
    auto* view = qobject_cast<MainView*>(app->mainWindows().front()->centralWidget());
    ASSERT_NE(view, nullptr);
    // At this width the sidebar may be folded, so it is opened by hand, and only when needed,
    // since toggling an open one would fold it.
    if (!view->sidebarShown()) view->toggleSidebar();
    RecordingDetailView* screen = recordingScreen(r.id);
    ASSERT_NE(screen, nullptr);
    screen->setSelectedTab(RecordingDetailView::DetailTab::source);
    settle();
    // The transcript comes while the screen shows, with "Edit transcript".
    rig.store->modify(r.id, [](AudioRecordingSession& s) { s.transcriptText = "Alex: We start with the roof."; });
    settle();
    // Makes sure that opening the recording and its transcript did not fold the sidebar again, as
    // the narrower column is the point of the test.
    ASSERT_TRUE(view->sidebarShown());
    TranscriptSection* transcript = screen->transcriptPane();
    ASSERT_NE(transcript, nullptr);
    QWidget* area = transcript->editTranscriptButton();
    while (area && !qobject_cast<QScrollArea*>(area)) area = area->parentWidget();
    ASSERT_NE(area, nullptr);
    // Brings the button into the scrolled page first: one below the edge would count as clipped
    // although nothing is wrong with its width.
    static_cast<QScrollArea*>(area)->ensureWidgetVisible(transcript->editTranscriptButton());
    settle();
    test::saveScreenshot(*app->mainWindows().front(), "min-size-transcript-with-sidebar");
    for (QWidget* button : std::initializer_list<QWidget*>{transcript->editTranscriptButton(),
                                                           transcript->translateMenu()->button()}) {
        EXPECT_EQ(test::clipping(*button).toStdString(), "") << button->accessibleName().toStdString();
        EXPECT_FALSE(test::cutShort(*button)) << button->accessibleName().toStdString() << ": " << button->width()
                                              << " < " << button->sizeHint().width();
    }
}

// A client named with one long word: at the smallest window no screen asks
// for more width, and what shows the name cuts it short with an ellipsis,
// whole inside its parents, the name whole when hovered and when read out.
TEST_F(NembitAppTest, AtTheSmallestWindowALongUnbrokenClientNameWidensNoScreen) {
    // 8 letters and 102 more make 110 without a place to break, far wider than any column at this
    // size.
    const QString name = QStringLiteral("Wolfgang") + QString(102, QChar('W'));
    const AudioRecordingSession r = atTheSmallestWindow("Quarterly planning");
    const auto client = folders.create(name.toStdString(), "#4F46E5", std::nullopt, std::nullopt);
    ASSERT_TRUE(client);
    // The client is attached to a recording already on show, so the screens take the name in
    // through a change to the store.
    rig.store->modify(r.id, [&](AudioRecordingSession& s) { s.clientFolderId = client->id; });
    settle();
    QMainWindow* window = app->mainWindows().front();
    auto* view = qobject_cast<MainView*>(window->centralWidget());
    ASSERT_NE(view, nullptr);
    // Both halves are needed: the widget lies whole inside its parents, and it is narrower than
    // its text asks for, so the text was shortened and not cut off by an edge.
    const auto cutWithAnEllipsis = [](const QWidget& widget) {
        EXPECT_EQ(test::clipping(widget).toStdString(), "");
        EXPECT_TRUE(test::cutShort(widget)) << widget.width() << " >= " << widget.sizeHint().width();
    };

    using Tab = RecordingDetailView::DetailTab;
    // The tab is set for the recording's three rows and empty for the others, where there is none
    // to choose.
    const struct {
        NavigationItem item;
        std::optional<Tab> tab;
        const char* name;
    } screens[] = {{NavigationItem::home(), {}, "home"},
                   {NavigationItem::folder(client->id), {}, "folder"},
                   {NavigationItem::todos(), {}, "to-dos"},
                   {NavigationItem::recording(r.id), Tab::notes, "notes"},
                   {NavigationItem::recording(r.id), Tab::source, "transcript"},
                   {NavigationItem::recording(r.id), Tab::insights, "insights"}};
    for (const auto& screen : screens) {
        view->setSelection(screen.item);
        settle();
        // Switches the tab only when the screen is a recording's and the row names one; the other
        // rows pass straight on to the checks.
        if (auto* detail = qobject_cast<RecordingDetailView*>(view->currentScreen()); detail && screen.tab) {
            detail->setSelectedTab(*screen.tab);
            settle();
        }
        // A minimum above 880 would push the window wider by itself, even if its width still reads
        // 880 at this moment.
        EXPECT_LE(window->minimumSizeHint().width(), 880) << screen.name;
        EXPECT_EQ(window->width(), 880) << screen.name;
        for (QScrollArea* area : view->currentScreen()->findChildren<QScrollArea*>())
            EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << screen.name;

        if (screen.item.kind == NavigationItem::Kind::folder) {
            test::saveScreenshot(*window, "min-size-long-client");
            auto* ask = view->feed()->clientHeader()->findChild<NembitButton*>("askClient");
            ASSERT_NE(ask, nullptr);
            cutWithAnEllipsis(*ask);
            EXPECT_EQ(ask->toolTip().toStdString(), ("Ask about " + name).toStdString());
            // Asks for the name as a screen reader would get it; it must be the whole one although
            // the button shows less.
            EXPECT_EQ(QAccessible::queryAccessibleInterface(ask)->text(QAccessible::Name).toStdString(),
                      ("Ask about " + name).toStdString());
            // The other actions make way onto the next line, whole.
            for (const char* other : {"startProject", "addRecordings", "moreClient"}) {
                auto* button = view->feed()->clientHeader()->findChild<QWidget*>(other);
                ASSERT_NE(button, nullptr) << other;
                EXPECT_EQ(test::clipping(*button).toStdString(), "") << other;
                EXPECT_FALSE(test::cutShort(*button)) << other;
            }
        }
        if (auto* detail = qobject_cast<RecordingDetailView*>(view->currentScreen())) {
            QAbstractButton* chip = detail->header()->clientChip();
            const auto texts = chip->findChildren<NembitText*>();
            // Exactly one text in the chip, so texts[0] below is sure to be the client's name.
            ASSERT_EQ(texts.size(), 1) << screen.name;
            EXPECT_EQ(texts[0]->plainText(), name);
            cutWithAnEllipsis(*chip);
            cutWithAnEllipsis(*texts[0]);
            EXPECT_EQ(chip->toolTip().toStdString(), name.toStdString());
        }
    }

    // The sidebar, shown by hand in the narrow window, shortens the name too.
    view->setSelection(NavigationItem::home());
    settle();
    view->toggleSidebar();
    settle();
    ASSERT_TRUE(view->sidebarShown());
    EXPECT_LE(window->minimumSizeHint().width(), 880);
    // The sidebar's rows are found by the client's id, which they carry as their object name.
    auto* row = view->sidebar()->findChild<SidebarRow*>(QString::fromStdString(client->id.toString()));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->accessibleName().toStdString(), name.toStdString());
    EXPECT_EQ(row->toolTip().toStdString(), name.toStdString());
    const auto rowTexts = row->findChildren<NembitText*>();
    // A row can hold other texts, so the title is picked by its content. plainText() gives the
    // whole name even where the painted one ends in an ellipsis.
    const auto title = std::find_if(rowTexts.begin(), rowTexts.end(), [&](NembitText* t) { return t->plainText() == name; });
    ASSERT_NE(title, rowTexts.end());
    cutWithAnEllipsis(**title);
    app.reset();
}

TEST_F(NembitAppTest, TheMainWindowOpensAgainWithTheSizePlaceAndStateItWasLeftIn) {
    // The window placed below reaches 40 + 1000 across and 50 + 700 down, and on a smaller screen
    // it could be moved or shrunk, which would fail the test for no fault of the app.
    if (const QScreen* screen = QApplication::primaryScreen();
        !screen || screen->availableGeometry().width() < 1280 || screen->availableGeometry().height() < 800)
        GTEST_SKIP() << "needs a desktop-sized screen; ctest runs this program on one";
    const std::filesystem::path file = rig.dir.path() / "window.json";
    // Used instead of start(), as these services hold nothing but the place to remember the
    // window. The captured output is thrown away, to keep the build line out of the test's own.
    const auto startWith = [&](UserDefaults& place) {
        app.reset();
        NembitApp::Services services;
        services.windowPlace = &place;
        testing::internal::CaptureStdout();
        app = std::make_unique<NembitApp>(std::move(services));
        testing::internal::GetCapturedStdout();
        settle();
        return app->mainWindows().front();
    };
    QRect left;
    {
        // Each start reads its own UserDefaults from the same file, so what comes back must have
        // been written to disk and not just kept in memory.
        UserDefaults place(file);
        QMainWindow* window = startWith(place);
        // A first start opens wide enough for the sidebar, on a screen with room for it.
        EXPECT_EQ(window->size(), QSize(MainWindow::openingWidth, MainWindow::openingHeight));
        EXPECT_GE(window->width(), MainView::foldSidebarBelow);
        // Unlike the opening size and place, so getting it back cannot come from the defaults.
        window->setGeometry(QRect(40, 50, 1000, 700));
        settle();
        // Read back after settling rather than assumed, in case the window system adjusted it.
        left = window->geometry();
        window->close();
        settle();
        // The app was given the address of `place`, so it goes before the block ends.
        app.reset();
    }
    {
        UserDefaults place(file);
        QMainWindow* window = startWith(place);
        EXPECT_EQ(window->geometry(), left);
        EXPECT_FALSE(window->isMaximized());
        window->showMaximized();
        settle();
        // Quitting with the window open keeps it too.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        // The quit is queued by a timer and acts once the loop runs, while the maximised window is
        // still open. This covers the way out that closes no window first.
        EXPECT_EQ(QApplication::exec(), 0);
        app.reset();
    }
    UserDefaults place(file);
    QMainWindow* window = startWith(place);
    EXPECT_TRUE(window->isMaximized());
    window->showNormal();
    settle();
    // The size from the first block has outlived the maximised start, so the two are kept apart:
    // being maximised does not overwrite the place to return to.
    EXPECT_EQ(window->geometry(), left) << "coming out of maximised, it goes back where it was";
}

TEST_F(NembitAppTest, QuitEndsTheEventLoop) {
    QAction* quit = nullptr;
    for (QAction* action : fileMenu(app->mainWindows().front())->actions())
        if (action->text() == "Quit") quit = action;
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Triggered from inside the loop: quitting before exec() has begun would have no loop to end,
    // and exec() would then wait.
    QTimer::singleShot(0, quit, &QAction::trigger);
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(NembitAppTest, QuittingWhileRecordingStoresTheRecordingBeforeTheAppEnds) {
    const Uuid client = *Uuid::parse("44444444-4444-4444-8444-444444444444");
    struct Case {
        const char* how;
        std::function<void()> quit;
    };
    // The ways a user can end the app, each run in its turn against the same app and store.
    std::vector<Case> cases{
        {"File > Quit",
         [this] {
             for (QAction* action : fileMenu(app->mainWindows().front())->actions())
                 if (action->text() == "Quit") action->trigger();
         }},
        {"the panel's Quit",
         [this] {
             app->toggleMenuBarPanel();
             app->menuBarPanel()->findChild<MenuBarView*>()->quitButton()->click();
         }},
    };
    // With a system tray the app lives on in it when its last window closes, so this way of
    // quitting is tried only where there is none.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        cases.push_back({"closing the last window", [this] {
                             for (QMainWindow* window : app->mainWindows()) window->close();
                         }});
    // The sources start and stop on the manual executor, so the loop keeps it moving.
    QTimer mover;
    // Nothing else drains the manual executor while exec() holds the thread. Without this the stop
    // of the recording would never run and the quit would wait for it.
    QObject::connect(&mover, &QTimer::timeout, [this] { main.drain(); });
    mover.start(1);
    // Counts the recordings made so far; it names each case's file and is also the number that
    // must be stored after it.
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // A case may have closed every window, and File > Quit needs one for its menu.
        if (app->mainWindows().isEmpty()) app->openMainWindow();
        const auto file = rig.writeCapture("quit" + std::to_string(++n) + ".wav", 1.0);
        // The file that the source double hands over as its recording, different in each case, so
        // the check below can tell which recording was stored.
        rig.system.setRecordedFile(file);
        rig.coordinator().setSelectedTemplate("Interview");
        rig.coordinator().setSelectedFolderId(client);
        app->commands()->recordAction()->trigger();
        // Runs the waiting start, so the app is truly recording when it is told to quit.
        main.drain();
        ASSERT_TRUE(rig.coordinator().isRecording());

        QTimer::singleShot(0, c.quit);
        // Should the quit never come, the loop still ends, with another code.
        QTimer guard;
        // Made anew for each case and destroyed with it, so a guard from one case cannot end the
        // loop of the next. Its exit code 2 turns a quit that never comes into a failure after 10
        // seconds instead of a hang.
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(10000);
        EXPECT_EQ(QApplication::exec(), 0);
        EXPECT_FALSE(rig.system.isRunning());
        // Read straight after the loop, with no settle(): a recording stored only by later work
        // would be missing here.
        const auto stored = rig.recordings();
        ASSERT_EQ(stored.size(), n) << "stored before the loop ended";
        // The first entry has to be this case's recording, so the newest is expected in front.
        EXPECT_EQ(stored.front().localAudioURL, file);
        EXPECT_EQ(stored.front().category, "Interview");
        EXPECT_EQ(stored.front().clientFolderId, client);
        // The panel's case leaves it open, and toggling it again would then close it instead of
        // opening it.
        if (app->menuBarPanel()) app->menuBarPanel()->hide();
        settle();
    }
}

TEST_F(NembitAppTest, TheCaptureScreenNamesTheRouteARecordingWillTake) {
    HttpClient http;
    UserDefaults defaults{std::filesystem::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), std::make_shared<AbsentSecretBackend>()};
    test::FakeTranscriptionAccess access;
    // Takes the locals above it, so it stands below them.
    CloudSTTEngine engine({http, keychain, defaults, access, nullptr, {}});
    // The app's choice of engine goes through the real rules of this local engine, not a fixed
    // answer, so the sentence follows what `access` permits.
    effectiveEngine = [&engine](TranscriptionEngineMode chosen) { return engine.effective(chosen); };
    rig.settings.setTranscriptionEngine(std::string(transcriptionEngineMode::rawValue(TranscriptionEngineMode::openAI)));
    // The capture screen is the window's Record screen.
    library = [this] { return test::libraryServices(rig, folders, rig.archive); };
    // Goes to the Record screen first and reads its sentence. With no such screen it gives an
    // empty string, in which neither phrase is found, so the checks fail rather than crash.
    auto sentence = [this] {
        auto* main = qobject_cast<MainView*>(app->mainWindows().front()->centralWidget());
        if (main) main->setSelection(NavigationItem::devices());
        settle();
        auto* view = app->mainWindows().front()->findChild<CaptureView*>();
        return view ? view->sentenceView()->plainText().toStdString() : std::string();
    };

    // A key is there but the permission is not, so the chosen engine falls back to this computer,
    // and the sentence has to say so.
    access.openAI = "sk";
    start([this]() -> RecordingStore& { return *rig.store; });
    EXPECT_NE(sentence().find("transcribes it on this computer"), std::string::npos) << "OpenAI not allowed yet";

    // Now both are there. The app is started again so that its screen is built with the permission
    // in place.
    access.allowed = {TranscriptionEngineMode::openAI};
    start([this]() -> RecordingStore& { return *rig.store; });
    EXPECT_NE(sentence().find("sends the audio to OpenAI to transcribe it"), std::string::npos) << sentence();
    // The app holds a function that refers to the local `engine`, so it goes before the locals do.
    app.reset();
}

} // namespace
} // namespace nembit
