/*
 * Holds the values of the type scale and the arithmetic that fits them to real fonts: a numeric
 * weight becomes a named one for system fonts, and a wanted line height becomes the gap to add
 * between lines.
 */
#include "ui/kit/NembitTypeSpec.h"

#include <algorithm>

namespace nembit {

using F = NembitFace;
using S = NembitTextStyle;

const NembitTypeSpec NembitTypeSpec::display{F::serif, 34, 450, 1.1, -0.02, S::largeTitle};
const NembitTypeSpec NembitTypeSpec::title{F::serif, 28, 450, 1.15, -0.015, S::title};
const NembitTypeSpec NembitTypeSpec::title2{F::serif, 22, 450, 1.2, -0.01, S::title2};
const NembitTypeSpec NembitTypeSpec::title3{F::serif, 19, 500, 1.25, 0, S::title3};
const NembitTypeSpec NembitTypeSpec::reading{F::serif, 17, 400, 1.5, 0, S::body};
const NembitTypeSpec NembitTypeSpec::body{F::sans, 17, 400, 1.3, 0, S::body};
const NembitTypeSpec NembitTypeSpec::label{F::sans, 15, 600, 1.2, 0, S::subheadline};
const NembitTypeSpec NembitTypeSpec::callout{F::sans, 15, 400, 1.35, 0, S::callout};
const NembitTypeSpec NembitTypeSpec::footnoteStrong{F::sans, 13, 600, 1.2, 0, S::footnote};
const NembitTypeSpec NembitTypeSpec::footnote{F::sans, 13, 400, 1.3, 0, S::footnote};
const NembitTypeSpec NembitTypeSpec::mono{F::mono, 13, 400, 1.3, 0, S::footnote};
const NembitTypeSpec NembitTypeSpec::monoLarge{F::mono, 15, 400, 1.3, 0, S::subheadline};
const NembitTypeSpec NembitTypeSpec::clock{F::mono, 56, 300, 1.0, -0.02, S::largeTitle};

// Bounds lie midway between the hundreds, and a weight on a bound goes to the heavier side, so the
// 450 of `display` gives medium, not regular.
NembitFontWeight NembitTypeSpec::weightBucket(double w) {
    if (w < 250) return NembitFontWeight::ultraLight;
    if (w < 350) return NembitFontWeight::light;
    if (w < 450) return NembitFontWeight::regular;
    if (w < 550) return NembitFontWeight::medium;
    if (w < 650) return NembitFontWeight::semibold;
    if (w < 750) return NembitFontWeight::bold;
    return NembitFontWeight::heavy;
}

// At size 17 and leading 1.3 a line should be 22.1 high: a font of 20 gets 2.1 more, one of 24
// gets 0, not -1.9.
double NembitTypeSpec::lineSpacing(double s, double fontLineHeight) const {
    return std::max(0.0, leading * s - fontLineHeight);
}

} // namespace nembit
