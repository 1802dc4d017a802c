#pragma once

class QColor;

namespace nembit {

// One sRGB colour, components meant to lie in 0...1.
struct NembitRGB {
    double red = 0;
    double green = 0;
    double blue = 0;

    // This colour laid over `background` at opacity t (clamped to 0...1).
    NembitRGB composited(const NembitRGB& background, double t) const;
    QColor toQColor() const;

    // From integer components out of 255.
    static constexpr NembitRGB bytes(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

    friend bool operator==(const NembitRGB&, const NembitRGB&) = default;
};

} // namespace nembit
