/*
 * Undoes the sRGB curve of each channel, weights the three into one luminance and compares two
 * such luminances.
 */
#include "ui/kit/NembitContrast.h"

#include <algorithm>
#include <cmath>

namespace nembit {

namespace {

double linearised(double c) {
    // Channels outside 0...1 are clamped first, so the luminance stays in 0...1 too.
    c = c <= 0 ? 0.0 : (c > 1 ? 1.0 : c);
    // The sRGB standard's threshold, not the 0.03928 of older WCAG texts.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

double NembitContrast::luminance(const NembitRGB& colour) {
    return 0.2126 * linearised(colour.red) + 0.7152 * linearised(colour.green) + 0.0722 * linearised(colour.blue);
}

double NembitContrast::ratio(const NembitRGB& a, const NembitRGB& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top: white and black give (1 + 0.05) / (0 + 0.05) = 21, two equal
    // colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace nembit
