/*
 * Paints the logotype at a fixed size derived from one height: the letter outline in the ink
 * colour, then the dot as a circle of its own. Both use the same scale, so they stay aligned.
 */
#include "ui/kit/NembitWordmark.h"

#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitWordmarkShape.h"

#include <QPainter>

#include <cmath>

namespace nembit {

QSizeF NembitWordmark::sizeFor(double height) {
    const double s = height / NembitWordmarkShape::designBox.height();
    return {s * NembitWordmarkShape::designBox.width(), height};
}

NembitWordmark::NembitWordmark(double height, QWidget* parent) : QWidget(parent), height_(height) {
    const QSizeF size = sizeFor(height);
    // Rounded up so the drawing is not clipped: height 20 gives a width of about 65.8, hence 66
    // pixels.
    setFixedSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
    setAccessibleName(QStringLiteral("nembit"));
}

void NembitWordmark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size = sizeFor(height_);
    painter.fillPath(NembitWordmarkShape::path(QRectF(QPointF(0, 0), size)), NembitTheme::ink().current());
    const double s = height_ / NembitWordmarkShape::designBox.height();
    const QRectF& dot = NembitWordmarkShape::dot;
    painter.setPen(Qt::NoPen);
    painter.setBrush(NembitTheme::record().current());
    // The box's origin is taken off before scaling, as `path` does for the letters: the dot's top
    // of 14 lands 10 units down.
    painter.drawEllipse(QRectF(s * (dot.left() - NembitWordmarkShape::designBox.left()),
                               s * (dot.top() - NembitWordmarkShape::designBox.top()), s * dot.width(),
                               s * dot.width()));
}

} // namespace nembit
