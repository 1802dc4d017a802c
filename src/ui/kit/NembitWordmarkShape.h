#pragma once

#include <QPainterPath>
#include <QRectF>

#include <string_view>

namespace nembit {

// The product's name as a vector outline, scaled into any rectangle.
struct NembitWordmarkShape {
    // The box that encloses the letterforms and the dot, in the outline's units.
    static const QRectF designBox;
    static const QRectF dot;

    // Absolute M, L, H, V, Q and Z; every other command draws nothing.
    static QPainterPath parsePathData(std::string_view data);
    static const QPainterPath& outlinePath();
    // The outline scaled to fill the limiting side of `rect`, anchored at its top-left.
    static QPainterPath path(const QRectF& rect);
};

} // namespace nembit
