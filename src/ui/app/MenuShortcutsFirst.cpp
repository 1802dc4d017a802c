#include "ui/app/MenuShortcutsFirst.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <mutex>

namespace nembit {

namespace {

bool isFieldsOwnKey(const QKeyEvent* key) {
    for (const QKeySequence::StandardKey own : {QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste,
                                                 QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll})
        if (key->matches(own)) return true;
    return false;
}

// Whether an enabled command of these actions, or of their menus, has `keys` for its shortcut.
bool commandTakes(const QList<QAction*>& actions, const QKeySequence& keys) {
    for (const QAction* action : actions) {
        if (!action->isEnabled()) continue;
        if (const QMenu* menu = action->menu()) {
            if (commandTakes(menu->actions(), keys)) return true;
        } else if (action->shortcuts().contains(keys)) {
            return true;
        }
    }
    return false;
}

} // namespace

void MenuShortcutsFirst::install() {
    static std::once_flag installed;
    std::call_once(installed, [] { qApp->installEventFilter(new MenuShortcutsFirst(qApp)); });
}

bool MenuShortcutsFirst::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride || QApplication::activePopupWidget()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (isFieldsOwnKey(key)) return false;
    // Only the window in front has its menu's shortcuts in force.
    const auto* window = qobject_cast<QMainWindow*>(QApplication::activeWindow());
    const auto* menus = window ? qobject_cast<QMenuBar*>(window->menuWidget()) : nullptr;
    if (!menus || !commandTakes(menus->actions(), QKeySequence(key->keyCombination()))) return false;
    // Left unclaimed, the key goes to the shortcut.
    event->ignore();
    return true;
}

} // namespace nembit
