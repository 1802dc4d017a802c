#pragma once

// What a user sees of a widget: whether any of it is cut off by the window or
// a parent's edge, and whether its text is shortened to fit.
#include <QFontMetrics>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>

namespace nembit::test {

// Empty when `widget` shows whole inside every parent up to its window; else
// which parent cuts it and where.
inline QString clipping(const QWidget& widget) {
    if (!widget.isVisible()) return widget.objectName() + QStringLiteral(" is hidden");
    QRect shown = widget.rect();
    const QWidget* child = &widget;
    while (!child->isWindow()) {
        const QWidget* parent = child->parentWidget();
        shown = QRect(child->mapTo(parent, shown.topLeft()), shown.size()).intersected(parent->rect());
        if (shown.size() != widget.size())
            return QStringLiteral("%1 (%2 x %3) is cut to %4 x %5 by %6 (%7)")
                .arg(widget.objectName(), QString::number(widget.width()), QString::number(widget.height()),
                     QString::number(shown.width()), QString::number(shown.height()), parent->objectName(),
                     QString::fromLatin1(parent->metaObject()->className()));
        child = parent;
    }
    return {};
}

// True when a one-line widget (a label, a button) has less width than its
// text needs, so the text is shortened or cut.
inline bool cutShort(const QWidget& widget) { return widget.width() < widget.sizeHint().width(); }

// Empty when a one-line label is high enough for the glyphs of `text`, from
// the tops of its brackets to the feet of "g", "y" and commas, as its font
// measures them; else how many rows they need.
inline QString inkCut(const QLabel& label, const QString& text) {
    const QRect ink = QFontMetrics(label.font()).boundingRect(text);
    if (ink.height() <= label.contentsRect().height()) return {};
    return QStringLiteral("\"%1\" needs %2 rows of pixels, its label has %3")
        .arg(text, QString::number(ink.height()), QString::number(label.contentsRect().height()));
}

} // namespace nembit::test
