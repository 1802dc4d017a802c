#pragma once

#include "ui/kit/NembitRGB.h"

namespace nembit {

// WCAG 2 relative luminance and contrast ratio.
struct NembitContrast {
    static double luminance(const NembitRGB& colour);
    // In 1...21, whatever the order of the two colours.
    static double ratio(const NembitRGB& a, const NembitRGB& b);
};

} // namespace nembit
