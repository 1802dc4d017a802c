// The app's windows on a real X display: keys go to the window in front, and a
// window is closed the way a window manager closes it.
#include "../app/RigApp.h"
#include "support/TempDir.h"
#include "ui/main/MainView.h"

#include <QAction>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>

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
    // Runs the app's loop, pressing Ctrl+Q on what has the keyboard; 0 once the app quit.
    static int quitWithCtrlQ() {
        QTimer::singleShot(0, qApp, [] {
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
