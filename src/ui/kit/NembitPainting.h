#pragma once

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;
class QWidget;

namespace nembit {

// The kit's measures and the drawing they share.
struct NembitPainting {
    static constexpr double controlRadius = 3;
    static constexpr double panelRadius = 2;
    static constexpr double hairline = 1;
    static constexpr int controlHeight = 44;
    static constexpr int compactHeight = 32;
    static constexpr int easeMilliseconds = 140;

    static QPainterPath rounded(const QRectF& rect, double radius);
    // Fills `rect` rounded, then strokes its outline centred on the edge and
    // clipped to it, so only the inner half of the stroke shows.
    static void box(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& stroke,
                    double strokeWidth);
    // The symbol size that goes with text of pixel size s.
    static int symbolSize(double s, bool small = false);
};

} // namespace nembit
