#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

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
    // Puts the focus chain of `window` in reading order, moving only what is out of
    // place. Tab itself goes by reading order; the chain is what Qt follows when a
    // window opens, and on from a control that uses Tab inside itself first.
    static void arrange(QWidget* window);
    // Gives the focus to the first control of `root` that the keyboard can reach.
    static void focusFirst(QWidget* root);

    // A control that keeps the keyboard while it is disabled for a time, as a button does
    // that waits on what it started: Qt would hand the keyboard on to whatever follows, and
    // a screen reader with it. Such a control calls `keepsFocus` from its focusNextPrevChild
    // (true: the keyboard stays) and `enabledAgain` from its changeEvent.
    static void setKeepsFocusWhileDisabled(QWidget* control, bool keeps);
    static bool keepsFocus(const QWidget* control);
    // Enabled again, the control takes back the keyboard it kept while its window was away.
    static void enabledAgain(QWidget* control, const QEvent* event);
    // Gives `control` the focus; one that keeps the keyboard while disabled takes it disabled too.
    static void giveFocus(QWidget* control, Qt::FocusReason reason);

    // For a file chooser, as it is made. Chosen by Return in its list of completions, it goes with
    // the list still open, and Qt passes over the window the desktop activates while a list is open:
    // the window under it would take no keys. Once the chooser and its list are gone, that window
    // takes them again.
    static void handBackAfterChooser(QWidget* chooser);
};

// Keeps the keyboard on a control of `container` while the container's content is
// made again: the new control of the same object name takes the focus back. Made
// before the old content goes (which then hands the focus on to nothing), let go
// once the new content is in.
class NembitKeepFocus {
public:
    explicit NembitKeepFocus(QWidget* container);
    ~NembitKeepFocus();
    NembitKeepFocus(const NembitKeepFocus&) = delete;
    NembitKeepFocus& operator=(const NembitKeepFocus&) = delete;

private:
    QPointer<QWidget> container_;
    QPointer<QWidget> old_;
    QString name_;
};

} // namespace nembit
