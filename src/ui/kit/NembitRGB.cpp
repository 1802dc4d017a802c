/*
 * Blends two colours component by component and converts a colour for Qt.
 */
#include "ui/kit/NembitRGB.h"

#include <QColor>

namespace nembit {

NembitRGB NembitRGB::composited(const NembitRGB& background, double t) const {
    const double a = t <= 0 ? 0.0 : (t > 1 ? 1.0 : t);
    // At a = 0.25, 0.4 over 0.8 gives 0.8 * 0.75 + 0.4 * 0.25 = 0.7.
    auto mix = [a](double under, double over) { return under * (1 - a) + over * a; };
    return {mix(background.red, red), mix(background.green, green), mix(background.blue, blue)};
}

QColor NembitRGB::toQColor() const { return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f); }

} // namespace nembit
