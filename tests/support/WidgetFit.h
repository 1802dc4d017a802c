#pragma once

// What a user sees of a widget: whether any of it is cut off by the window or
// a parent's edge, and whether its text is shortened to fit.
#include <cstdlib>

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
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

// Empty when a one-line widget, as its window shows it, holds every inked
// pixel of `text` drawn freely in its font and `ink`; else how many are cut.
inline QString glyphsCut(QWidget& widget, const QString& text, const QColor& ink) {
    const QImage shown = widget.window()
                             ->grab(QRect(widget.mapTo(widget.window(), QPoint(0, 0)), widget.size()))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QColor paper = shown.pixelColor(shown.width() - 1, 0);
    const QFontMetrics metrics(widget.font());
    QImage free(metrics.horizontalAdvance(text) + 20, metrics.height() * 3, QImage::Format_RGB32);
    free.fill(paper);
    {
        QPainter painter(&free);
        painter.setFont(widget.font());
        painter.setPen(ink);
        painter.drawText(QPoint(10, metrics.height() + metrics.ascent()), text);
    }
    auto inked = [&](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - paper.red()) + std::abs(c.green() - paper.green()) +
                        std::abs(c.blue() - paper.blue()) > 96)
                    ++count;
            }
        return count;
    };
    const int whole = inked(free), seen = inked(shown);
    if (seen * 50 >= whole * 49) return {};
    return QStringLiteral("\"%1\" shows %2 of its %3 inked pixels")
        .arg(text, QString::number(seen), QString::number(whole));
}

// How many lines of text an image of one shows: bands of rows holding ink, with rows of its ground (the
// colour of its top trailing corner) between them.
inline int linesShown(const QImage& image) {
    const QImage shown = image.convertToFormat(QImage::Format_RGB32);
    const QRgb ground = shown.pixel(shown.width() - 1, 0);
    int bands = 0;
    bool inked = false;
    for (int y = 0; y < shown.height(); ++y) {
        bool row = false;
        for (int x = 0; x < shown.width() && !row; ++x) row = shown.pixel(x, y) != ground;
        if (row && !inked) ++bands;
        inked = row;
    }
    return bands;
}

} // namespace nembit::test
