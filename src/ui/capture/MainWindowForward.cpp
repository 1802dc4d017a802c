/*
 * Looks for an existing main window to restore and raise, and asks the caller's callback to open
 * one only when none is found.
 */
#include "ui/capture/MainWindowForward.h"

#include <QApplication>
#include <QWidget>

namespace nembit {

void bringMainWindowForward(const OpenWindow& openWindow) {
    QWidget* main = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // A prefix match: "main-2" would pass, "dictation" would not.
        if (!window->objectName().startsWith(QStringLiteral("main"))) continue;
        if (window->isVisible() || window->isMinimized()) {
            main = window;
            break;
        }
    }
    if (main) {
        if (main->isMinimized()) main->showNormal();
        main->raise();
        main->activateWindow();
    } else if (openWindow) {
        openWindow(QStringLiteral("main"));
    }
    // Without a main window, the application's active window, if any, gets the focus.
    if (QWidget* active = main ? main : QApplication::activeWindow()) active->activateWindow();
}

} // namespace nembit
