#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace nembit::test {

// What a keyboard user is told about a control: its name, else its caption or prompt.
inline QString describe(const QWidget* widget) {
    if (!widget) return QStringLiteral("(nothing)");
    if (!widget->accessibleName().isEmpty()) return widget->accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        return button->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(widget); field && !field->placeholderText().isEmpty())
        return field->placeholderText();
    if (!widget->objectName().isEmpty()) return widget->objectName();
    return QString::fromLatin1(widget->metaObject()->className());
}

// A key on the control that has the keyboard focus.
inline void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "nothing has the keyboard";
    QTest::keyClick(focus, key, modifiers);
}

// The controls Tab (or Shift+Tab) visits from the focused one until it comes back to it,
// each looked at by `visit` as it gets there; `settle` runs after each key.
inline std::vector<std::string> tabCycle(bool backwards, const std::function<void()>& settle,
                                         const std::function<void(QWidget*)>& visit = {}) {
    std::vector<std::string> visited;
    QWidget* start = QApplication::focusWidget();
    for (int i = 0; i < 300; ++i) {
        press(backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        if (settle) settle();
        QWidget* now = QApplication::focusWidget();
        visited.push_back(describe(now).toStdString());
        if (now && visit) visit(now);
        if (now == start || !now) break;
    }
    return visited;
}

// Whether a control shows whole, inside its window and inside every scrolled area around it;
// of a text field, the place where typing goes.
inline bool inView(const QWidget* widget) {
    QRect part = widget->rect();
    if (const QRect cursor = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        cursor != widget->QWidget::inputMethodQuery(Qt::ImCursorRectangle).toRect())
        part = cursor;
    for (const QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
        const auto* area = qobject_cast<const QScrollArea*>(above);
        const QWidget* frame = area ? area->viewport() : above->isWindow() ? above : nullptr;
        if (frame && !frame->rect().contains(part.translated(widget->mapTo(frame, QPoint())))) return false;
    }
    return true;
}

} // namespace nembit::test
