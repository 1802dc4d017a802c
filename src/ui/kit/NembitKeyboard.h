#pragma once

#include <QList>

class QWidget;

namespace nembit {

// How every window of the app answers the keyboard, for the kit's own controls
// as Qt's stock ones do:
// - Tab and Shift+Tab go through the controls in the order the eye reads the
//   screen, top to bottom and left to right, however late a control was made;
// - Return presses the focused button, as Space does;
// - a control the keyboard moves to is scrolled into view.
struct NembitKeyboard {
    // Once per process, on the application object.
    static void install();

    // The controls of `root` that Tab stops at, in reading order. Siblings are read
    // in lines, top to bottom, and each line from left to right; two widgets share a
    // line when the middle of each lies within the other's height, so a tall column
    // beside short rows is read before them, whole. What a widget holds is read
    // with it, after it.
    static QList<QWidget*> readingOrder(QWidget* root);
    // Puts the focus chain of `window` in reading order. Done just before the
    // keyboard moves through it, so nothing is spent on widgets made meanwhile.
    static void arrange(QWidget* window);
};

} // namespace nembit
