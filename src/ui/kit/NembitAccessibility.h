#pragma once

#include <QList>

class QAbstractButton;
class QLabel;
class QString;
class QWidget;

namespace nembit {

// How the kit's views read to assistive technology: section labels are
// headings; decorative marks (chevron, rec light, status mark, initials
// tile) are not read at all. Screens mark their own parts the same way; a
// mark is given when the widget is made, before anything reads it.
struct NembitAccessibility {
    // Installs the kit's accessibility factory once per process.
    static void install();
    // Leaves the widget, and all it holds, out: a decoration.
    static void hide(QWidget* widget);
    // Read as a heading over what follows.
    static void markHeading(QWidget* widget);
    // Read as a window of its own, named by its title.
    static void markWindow(QWidget* widget);
    // Read as a notification, as an alert or a live status is: a screen reader says it as it
    // shows, by its name or else its text. `announce` says it again once what it says changed.
    static void markNotification(QWidget* widget);
    static void announce(QWidget* widget);
    // A row of tab buttons: a tab list whose tabs are the buttons, the
    // checked one selected.
    static void markTabs(QWidget* list, const QList<QAbstractButton*>& tabs);
    // A button standing for one choice of a set, such as a tag among tags:
    // read as a button, selected while its choice is the current one.
    static void setSelected(QAbstractButton* button, bool selected);
    // Names `control` by the label beside it (a sibling). A picker reads
    // its value as its name on this desktop, so the label also goes with it
    // as the one that labels it.
    static void setLabel(QWidget* control, QLabel* label);
    // The same for a control that shows no label: a hidden one holds `name`.
    static void setLabel(QWidget* control, const QString& name);
};

} // namespace nembit
