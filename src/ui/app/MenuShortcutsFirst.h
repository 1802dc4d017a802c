#pragma once

#include <QObject>

namespace nembit {

// A text field claims some keys for its own editing before the menus see them: a line field
// takes Ctrl+E as "end of line". The window's menu shortcuts come first wherever the keyboard
// is, as a user expects of them; a field keeps its clipboard and undo keys.
class MenuShortcutsFirst : public QObject {
public:
    // Once per process, on the application object.
    static void install();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace nembit
