#pragma once

// What a keyboard and a screen reader meet on a screen: the controls a Tab
// cycle stops at, what each is called, and whether it shows that it holds
// the focus.

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace nembit::test {

// The name a screen reader reads for `widget`. A picker reads its value as
// its name on this desktop; what names it is the label that labels it.
inline QString spokenName(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (!iface) return {};
    // A list or a tab list holding the focus reads the part that has it.
    if (QAccessibleInterface* part = iface->focusChild(); part && part != iface && !qobject_cast<QComboBox*>(widget))
        return part->text(QAccessible::Name);
    if (qobject_cast<QComboBox*>(widget)) {
        for (const auto& [label, relation] : iface->relations(QAccessible::Label))
            if (label && !label->text(QAccessible::Name).isEmpty()) return label->text(QAccessible::Name);
        return {};
    }
    return iface->text(QAccessible::Name);
}

// What `widget` shows of the window, with room around it for a ring or the
// box of a field.
inline QImage shownAround(QWidget* widget) {
    QWidget* window = widget->window();
    const QRect area = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).adjusted(-14, -14, 14, 14);
    return window->grab(area & window->rect()).toImage();
}

struct FocusStop {
    QPointer<QWidget> widget;
    QString name;
    // A grab with keyboard focus differs from one without.
    bool showsFocus = false;
    QString describe() const {
        if (!widget) return QStringLiteral("(gone)");
        return QString::fromLatin1(widget->metaObject()->className()) + QStringLiteral(" '") + name +
               QStringLiteral("' ") + widget->objectName();
    }
};

// A multi-line editor keeps a Tab as text; the cycle steps past it as Tab does elsewhere.
inline bool keepsTab(QWidget* widget) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) return !plain->tabChangesFocus() && !plain->isReadOnly();
    if (auto* rich = qobject_cast<QTextEdit*>(widget)) return !rich->tabChangesFocus() && !rich->isReadOnly();
    return false;
}

inline QWidget* nextTabStop(QWidget* from) {
    QWidget* window = from->window();
    for (QWidget* w = from->nextInFocusChain(); w && w != from; w = w->nextInFocusChain())
        if (w->window() == window && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !w->focusProxy())
            return w;
    return from;
}

// Presses Tab round `window`, from the first control a press reaches until
// focus comes back there, at most `limit` times; `settle` runs after each
// press. Each stop's grab is taken with the focus and again with the focus
// taken away. A scroll area that takes the focus is passed over: it is a
// page, not a control.
inline std::vector<FocusStop> tabCycle(QWidget* window, const std::function<void()>& settle, int limit = 120) {
    std::vector<FocusStop> stops;
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window)) return stops;
    QWidget* start = QApplication::focusWidget();
    if (start && start->window() == window && keepsTab(start)) nextTabStop(start)->setFocus(Qt::TabFocusReason);
    else QTest::keyClick(start && start->window() == window ? start : window, Qt::Key_Tab);
    settle();
    QWidget* first = QApplication::focusWidget();
    if (!first) return stops;
    for (int press = 0; press < limit; ++press) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || (press > 0 && focus == first)) break;
        if (qobject_cast<QScrollArea*>(focus)) {
            QTest::keyClick(focus, Qt::Key_Tab);
            settle();
            continue;
        }
        FocusStop stop{focus, spokenName(focus)};
        const QImage focused = shownAround(focus);
        focus->clearFocus();
        settle();
        stop.showsFocus = shownAround(focus) != focused;
        focus->setFocus(Qt::TabFocusReason);
        settle();
        stops.push_back(stop);
        if (keepsTab(focus)) nextTabStop(focus)->setFocus(Qt::TabFocusReason);
        else QTest::keyClick(focus, Qt::Key_Tab);
        settle();
    }
    return stops;
}

// Expects every stop to be named and to show that it holds the focus; gives
// the names in the order of the cycle. `where` leads each failure.
inline QStringList expectNamedAndShowingFocus(const std::vector<FocusStop>& stops, const std::string& where = {}) {
    QStringList names;
    for (const auto& stop : stops) {
        EXPECT_FALSE(stop.name.isEmpty()) << where << stop.describe().toStdString();
        EXPECT_TRUE(stop.showsFocus) << where << stop.describe().toStdString();
        names << stop.name;
    }
    return names;
}

} // namespace nembit::test
