/*
 * Draws rounded boxes whose border stays inside their edge, and derives a symbol's size from that
 * of its text.
 */
#include "ui/kit/NembitPainting.h"

#include "ui/kit/NembitSymbol.h"

#include <QPainter>

#include <cmath>

namespace nembit {

QPainterPath NembitPainting::rounded(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void NembitPainting::box(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
                         const QColor& stroke, double strokeWidth) {
    const QPainterPath shape = rounded(rect, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(shape, Qt::IntersectClip);
    if (fill.alpha() > 0) painter.fillPath(shape, fill);
    if (strokeWidth > 0 && stroke.alpha() > 0) {
        // The clip hides the outer half of the pen, so a border of 1 needs a pen of 2. The
        // caller's own clip still holds: this one is intersected with it and undone by restore.
        QPen pen(stroke, strokeWidth * 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.strokePath(shape, pen);
    }
    painter.restore();
}

int NembitPainting::symbolSize(double s, bool small) {
    return int(std::lround(s * (small ? NembitSymbol::smallScale : 1.0)));
}

} // namespace nembit
