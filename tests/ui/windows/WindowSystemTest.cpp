// The app's windows on a real X display: keys go to the window in front, and a
// window is closed the way a window manager closes it.
#include "../app/RigApp.h"
#include "support/TempDir.h"
#include "ui/main/MainView.h"

#include <QAction>
#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>

namespace nembit {
namespace {

class WindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display: run the tests under scripts/with-services.sh";
        // The settings window reads the app's own settings: from a home of the test's own.
        static test::TempDir home;
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        launch();
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    }
    // The app anew, its main window in front: a quit closes every window.
    void launch() {
        app.reset();
        app = std::make_unique<test::RigApp>();
        app->start();
        ASSERT_TRUE(app->activate(app->window()));
    }
    void TearDown() override { app.reset(); }

    // The sheet open over the main window, if any.
    QDialog* openSheet() const {
        for (QDialog* sheet : app->window()->findChildren<QDialog*>())
            if (sheet->isVisible()) return sheet;
        return nullptr;
    }
    QAction* fileCommand(const QString& text) const {
        for (QAction* menu : app->window()->menuBar()->actions())
            if (menu->menu())
                for (QAction* action : menu->menu()->actions())
                    if (action->text() == text) return action;
        return nullptr;
    }
    // The export sheet over the main window, in front.
    QDialog* openExportSheet() {
        QAction* command = fileCommand(QStringLiteral("Export or send a recording…"));
        if (!command) return nullptr;
        command->trigger();
        app->settle();
        for (QDialog* sheet : app->window()->findChildren<QDialog*>())
            if (sheet->isVisible() && app->activate(sheet)) return sheet;
        return nullptr;
    }
    // Runs the app's loop, pressing Ctrl+Q on what has the keyboard; 0 once the app quit. With
    // `throughTheWindowSystem`, the key comes as the window system gives it to Qt's focus window.
    static int quitWithCtrlQ(bool throughTheWindowSystem = false) {
        QTimer::singleShot(0, qApp, [throughTheWindowSystem] {
            if (throughTheWindowSystem) {
                if (QWindow* window = QGuiApplication::focusWindow()) QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
                return;
            }
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
            if (target) QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        guard.start(10000);
        return QApplication::exec();
    }

    std::unique_ptr<test::RigApp> app;
};

// Asks the window to close as a window manager does: WM_DELETE_WINDOW, through the X server.
void closeThroughTheWindowManager(QWidget* window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    auto atom = [connection](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_NONE);
        std::free(reply);
        return found;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

// A keyboard typing through the X server, as a user's does: the server turns key codes into what
// the active layout gives, and Qt gets the keys as from the hardware.
class XKeyboard {
public:
    XKeyboard() : connection_(qApp->nativeInterface<QNativeInterface::QX11Application>()->connection()) {}
    // The key code that gives `keysym` in the first layout, unshifted.
    xcb_keycode_t code(xcb_keysym_t keysym) const {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, std::uint8_t(count)), nullptr);
        xcb_keycode_t found = 0;
        if (mapping) {
            const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
            for (int i = 0; i < count && !found; ++i)
                if (keysyms[i * mapping->keysyms_per_keycode] == keysym) found = xcb_keycode_t(setup->min_keycode + i);
        }
        std::free(mapping);
        EXPECT_NE(found, 0) << "no key gives keysym " << keysym;
        return found;
    }
    // Presses the keys in order, then lets them go in the reverse order.
    void chord(std::initializer_list<xcb_keycode_t> keys) const {
        for (xcb_keycode_t key : keys) fake(XCB_KEY_PRESS, key);
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) fake(XCB_KEY_RELEASE, *key);
        xcb_flush(connection_);
    }

private:
    void fake(std::uint8_t type, xcb_keycode_t key) const {
        xcb_test_fake_input(connection_, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    xcb_connection_t* connection_;
};

constexpr xcb_keysym_t kControl = 0xffe3, kCapsLock = 0xffe5;

// The display's keyboard with two layouts, Caps Lock switching between them; the plain US layout
// again at the end, for the tests after this one.
class TwoLayouts {
public:
    TwoLayouts(const char* layouts) {
        ok_ = QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QString::fromLatin1(layouts),
                                                             QStringLiteral("-option"), QString(),
                                                             QStringLiteral("-option"), QStringLiteral("grp:caps_toggle")}) == 0;
    }
    ~TwoLayouts() {
        QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us"),
                                                        QStringLiteral("-option"), QString()});
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// The window opens with the keyboard in the library's search. Its menu's shortcuts still work there,
// Ctrl+E included, which a line field would take as "end of line"; the field keeps its own editing keys.
TEST_F(WindowSystemTest, MenuShortcutsWorkFromTheFocusedSearchField) {
    const XKeyboard keyboard;
    const xcb_keycode_t control = keyboard.code(kControl), a = keyboard.code('a'), b = keyboard.code('b'),
                        e = keyboard.code('e'), x = keyboard.code('x'), v = keyboard.code('v');
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr) << "the keyboard is not in a field";
    keyboard.chord({a});
    keyboard.chord({b});
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("ab"); }, 10000)) << field->text().toStdString();
    // Cut and paste stay the field's.
    keyboard.chord({control, a});
    keyboard.chord({control, x});
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text().isEmpty(); }, 10000)) << field->text().toStdString();
    keyboard.chord({control, v});
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("ab"); }, 10000)) << field->text().toStdString();

    keyboard.chord({control, e});
    EXPECT_TRUE(QTest::qWaitFor([&] { return openSheet() != nullptr; }, 10000))
        << "Ctrl+E did not open \"Export or send a recording…\"";
}

// With a Cyrillic layout in use, the shortcuts go by the Latin letter of their key, as in every Qt app.
TEST_F(WindowSystemTest, ShortcutsWorkWithANonLatinLayoutInUse) {
    const XKeyboard keyboard;
    const xcb_keycode_t control = keyboard.code(kControl), capsLock = keyboard.code(kCapsLock),
                        q = keyboard.code('q'), e = keyboard.code('e');
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(field, nullptr) << "the keyboard is not in a field";
    const TwoLayouts layouts("us,ru");
    ASSERT_TRUE(layouts.ok()) << "setxkbmap could not set the layouts; scripts/setup.sh installs it";
    keyboard.chord({capsLock});
    keyboard.chord({q});
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->text() == QStringLiteral("\u0439"); }, 10000))
        << "the Russian layout is not in use: " << field->text().toStdString();

    keyboard.chord({control, e});
    QDialog* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = openSheet()) != nullptr; }, 10000))
        << "Ctrl+E did not open \"Export or send a recording…\"";
    ASSERT_TRUE(app->activate(sheet));
    // Ctrl+Q from the sheet, typed once the app's loop runs.
    QTimer::singleShot(0, qApp, [&] { keyboard.chord({control, q}); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0) << "Ctrl+Q did not quit";
}

TEST_F(WindowSystemTest, CtrlQQuitsFromEveryWindow) {
    struct Case {
        const char* window;
        std::function<QWidget*()> open;
    };
    const Case cases[] = {
        {"the main window", [this]() -> QWidget* { return app->window(); }},
        {"the export sheet", [this]() -> QWidget* { return openExportSheet(); }},
        {"the settings", [this]() -> QWidget* {
             app->app->openSettings();
             return app->app->window(QStringLiteral("settings"));
         }},
        {"quick dictation", [this]() -> QWidget* {
             app->app->openWindow(QStringLiteral("dictation"));
             return app->app->window(QStringLiteral("dictation"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        launch();
        QWidget* window = c.open();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(app->activate(window));
        ASSERT_EQ(QApplication::activeWindow(), window);
        EXPECT_EQ(quitWithCtrlQ(), 0);
    }
}

// The user brings the main window to the front while its sheet is open: the keys still reach the app.
TEST_F(WindowSystemTest, CtrlQQuitsWhenTheWindowASheetHoldsBackIsBroughtToTheFront) {
    QDialog* sheet = openExportSheet();
    ASSERT_NE(sheet, nullptr);
    QWindow* window = app->window()->windowHandle();
    bool cameToTheFront = false;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, sheet,
                     [&](QWindow* focused) { cameToTheFront = cameToTheFront || focused == window; });
    app->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return cameToTheFront; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == sheet->windowHandle(); }, 10000))
        << "the keyboard stays with the window the sheet holds back";
    EXPECT_EQ(quitWithCtrlQ(true), 0);
}

// A file chosen in "Import audio file…" as a user chooses it, typed through the X server with Return on the list
// of completions still open: once the window system gives the main window the front again, the keys go to it,
// and Tab moves on from where the keyboard was, from the menu's command and from the Record screen's button.
TEST_F(WindowSystemTest, AFileChosenFromTheCompletionsGivesTheKeysBackToTheWindow) {
    const XKeyboard keyboard;
    const xcb_keycode_t tab = keyboard.code(0xff09), enter = keyboard.code(0xff0d);
    const auto type = [&](const std::string& text) {
        for (char c : text) keyboard.chord({keyboard.code(xcb_keysym_t(c))});
    };
    test::TempDir folder;
    const std::filesystem::path file = app->rig.writeCapture("standup.wav", 0.5);
    std::filesystem::copy_file(file, folder / "standup.wav");
    const struct {
        const char* opener;
        std::function<void()> open;
    } openers[] = {
        {"the menu's command", [&] { fileCommand(QStringLiteral("Import audio file…"))->trigger(); }},
        {"the Record screen's button", [&] {
             auto* view = qobject_cast<MainView*>(app->window()->centralWidget());
             view->setSelection(NavigationItem::devices());
             app->settle();
             for (QAbstractButton* button : view->currentScreen()->findChildren<QAbstractButton*>())
                 if (button->isVisible() && button->text() == QStringLiteral("Import audio file…")) button->click();
         }},
    };
    const auto choose = [&](const std::function<void()>& open) {
        open();
        QPointer<QFileDialog> chooser;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QFileDialog* dialog : app->window()->findChildren<QFileDialog*>())
                if (dialog->isVisible()) chooser = dialog;
            return chooser != nullptr;
        }, 10000)) << "no chooser opened";
        chooser->setDirectory(QString::fromStdString(folder.path().string()));
        // The window system gives the window under the chooser the front as the chooser goes, as a window
        // manager does, and its word comes in while the chooser is still being put away: as a screen reader's
        // bus, waited on, lets it in.
        QObject::connect(chooser, &QDialog::finished, app->window(), [this] {
            QWindow* window = app->window()->windowHandle();
            QEventLoop waiting;
            QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &waiting, [&](QWindow* focused) {
                if (focused == window) waiting.quit();
            });
            QTimer::singleShot(10000, &waiting, &QEventLoop::quit);
            window->requestActivate();
            waiting.exec(QEventLoop::ExcludeUserInputEvents);
        });
        ASSERT_TRUE(app->activate(chooser));
        type("stand");
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10000))
            << "the chooser offers no completions";
        type("up.wav");
        keyboard.chord({enter});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser || !chooser->isVisible(); }, 10000)) << "the chooser stayed open";
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == app->window(); }, 10000))
            << "the main window takes no keys";
        keyboard.chord({tab});
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 10000))
            << "Tab went nowhere";
    };
    for (const auto& opener : openers) {
        SCOPED_TRACE(opener.opener);
        ASSERT_TRUE(app->activate(app->window()));
        // Within the app's own loop, as a chooser is put away in the app: only once what made it returns.
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            choose(opener.open);
            loop.quit();
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
            ADD_FAILURE() << "the choosing did not end";
            loop.quit();
        });
        guard.start(60000);
        loop.exec();
        if (HasFatalFailure()) return;
        app->settle();
    }
}

TEST_F(WindowSystemTest, ClosingTheMainWindowTakesItsSheetsWithIt) {
    const QPointer<QMainWindow> window = app->window();
    const QPointer<QDialog> sheet = openExportSheet();
    ASSERT_NE(sheet, nullptr);
    closeThroughTheWindowManager(window);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        app->settle();
        return !window || !window->isVisible();
    }, 10000)) << "the main window is still open";
    EXPECT_TRUE(!sheet || !sheet->isVisible()) << "its sheet is still open";
}

} // namespace
} // namespace nembit
