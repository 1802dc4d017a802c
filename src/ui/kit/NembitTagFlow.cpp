/*
 * Lays items out in rows, starting a new row when the next item would pass the right edge. Two
 * static functions do the arithmetic on measuring callbacks: sizeThatFits() gives the total size
 * and place() gives the frames. The layout's own methods build those callbacks with measures() and
 * add or remove the margins. Both functions must break rows by the same rule, or the height
 * promised by heightForWidth() would not match the rows set by setGeometry().
 */
#include "ui/kit/NembitTagFlow.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace nembit {

namespace {

// Asks for the natural size first and measures again only if that is too wide, so an item that
// fits keeps its natural width.
QSizeF measured(const NembitTagFlow::Measure& measure, double maxWidth) {
    QSizeF size = measure(std::nullopt);
    if (size.width() > maxWidth) size = measure(maxWidth);
    return size;
}

} // namespace

// With spacing 6, a width of 100 and items 40, 50 and 30 wide and 28 high, the first two end at
// 96. The third would start at 102, so it opens a row at 34 and the height is 62. With no width
// proposed, all stay in one row, 132 by 28.
QSizeF NembitTagFlow::sizeThatFits(double spacing, std::optional<double> proposedWidth,
                                   const std::vector<Measure>& items) {
    const double maxWidth = proposedWidth.value_or(std::numeric_limits<double>::infinity());
    double x = 0, rowTop = 0, rowHeight = 0, widest = 0;
    for (const Measure& item : items) {
        const QSizeF size = measured(item, maxWidth);
        const double w = size.width(), h = size.height();
        // The first item of a row is placed even if it is too wide; otherwise it would leave an
        // empty row above it.
        if (x > 0 && x + w > maxWidth) {
            rowTop += rowHeight + spacing;
            rowHeight = std::max(0.0, h);
            widest = std::max(widest, w);
            x = w;
        } else {
            widest = std::max(widest, x + w);
            rowHeight = std::max(rowHeight, h);
            x += w;
        }
        x += spacing;
    }
    return {proposedWidth.value_or(widest), rowTop + rowHeight};
}

std::vector<QRectF> NembitTagFlow::place(double spacing, const QRectF& bounds, const std::vector<Measure>& items) {
    std::vector<QRectF> frames;
    frames.reserve(items.size());
    double x = bounds.left(), y = bounds.top(), rowHeight = 0;
    for (const Measure& item : items) {
        const QSizeF size = measured(item, bounds.width());
        if (x > bounds.left() && x + size.width() > bounds.right()) {
            y += rowHeight + spacing;
            x = bounds.left();
            rowHeight = 0;
        }
        frames.emplace_back(QPointF(x, y), size);
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
    }
    return frames;
}

NembitTagFlow::NembitTagFlow(double spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// Deletes the items still held; one handed out by takeAt() belongs to its caller.
NembitTagFlow::~NembitTagFlow() {
    for (QLayoutItem* item : items_) delete item;
}

void NembitTagFlow::addItem(QLayoutItem* item) { items_.push_back(item); }
int NembitTagFlow::count() const { return int(items_.size()); }
QLayoutItem* NembitTagFlow::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}
QLayoutItem* NembitTagFlow::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    return item;
}

// Leaves out empty items, such as those of hidden widgets, so they take no spacing. The callbacks
// hold bare item pointers and must not outlive the items.
std::vector<NembitTagFlow::Measure> NembitTagFlow::measures() const {
    std::vector<Measure> result;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        result.push_back([item](std::optional<double> width) -> QSizeF {
            const QSize hint = item->sizeHint();
            if (!width) return hint;
            // Rounded down so the item stays within the row: a width of 100.7 allows 100.
            const int w = std::min(hint.width(), int(std::floor(*width)));
            const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : hint.height();
            return QSizeF(w, h);
        });
    }
    return result;
}

QSize NembitTagFlow::sizeHint() const {
    const QMargins m = contentsMargins();
    return sizeThatFits(spacing_, std::nullopt, measures()).toSize().grownBy(m);
}

// As wide as the widest single item, since rows can wrap down to one item each. The height covers
// the margins only; the real height depends on the width and comes from heightForWidth().
QSize NembitTagFlow::minimumSize() const {
    int widest = 0;
    for (QLayoutItem* item : items_) widest = std::max(widest, item->minimumSize().width());
    const QMargins m = contentsMargins();
    return {widest + m.left() + m.right(), m.top() + m.bottom()};
}

int NembitTagFlow::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const double inner = std::max(0, width - m.left() - m.right());
    return int(std::ceil(sizeThatFits(spacing_, inner, measures()).height())) + m.top() + m.bottom();
}

void NembitTagFlow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const std::vector<QRectF> frames = place(spacing_, rect.marginsRemoved(contentsMargins()), measures());
    std::size_t i = 0;
    // Skips the same items as measures(), which keeps index i in step with the frames.
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        item->setGeometry(frames[i++].toRect());
    }
}

} // namespace nembit
