/*
 * Holds the theme's colours as pairs of light and dark values and decides which of the two
 * applies. The scheme is read from the application palette on each call to current(), so a caller
 * that stores the resulting QColor must ask again when the appearance changes.
 */
#include "ui/kit/NembitTheme.h"

#include <QGuiApplication>
#include <QPalette>

namespace nembit {

QColor NembitDynamicColour::current() const { return in(NembitAppearance::current()); }

// QColor::lightness() runs from 0 to 255. A window colour of 22, 21, 19 has lightness 20 and
// counts as dark; 244, 241, 234 has 239 and counts as light.
NembitColorScheme NembitAppearance::schemeFor(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128 ? NembitColorScheme::dark : NembitColorScheme::light;
}

NembitColorScheme NembitAppearance::current() {
    // Light is the answer before an application object exists.
    if (!QGuiApplication::instance()) return NembitColorScheme::light;
    return schemeFor(QGuiApplication::palette());
}

// Takes the light red, green and blue, then the dark ones. Each entry is a static built on first
// use, so its address stays valid for callers that keep it.
#define NEMBIT_THEME_COLOUR(name, lr, lg, lb, dr, dg, db)                                            \
    const NembitDynamicColour& NembitTheme::name() {                                                \
        static const NembitDynamicColour colour{NembitRGB::bytes(lr, lg, lb), NembitRGB::bytes(dr, dg, db)}; \
        return colour;                                                                               \
    }

NEMBIT_THEME_COLOUR(ink, 28, 27, 24, 239, 235, 226)
NEMBIT_THEME_COLOUR(inkSecondary, 79, 76, 69, 184, 178, 166)
NEMBIT_THEME_COLOUR(inkTertiary, 103, 99, 90, 149, 144, 133)
NEMBIT_THEME_COLOUR(outline, 133, 127, 115, 113, 108, 98)
NEMBIT_THEME_COLOUR(ruleStrong, 185, 178, 164, 74, 70, 63)
NEMBIT_THEME_COLOUR(rule, 216, 210, 197, 48, 45, 40)
NEMBIT_THEME_COLOUR(paper, 244, 241, 234, 22, 21, 19)
NEMBIT_THEME_COLOUR(onInk, 244, 241, 234, 22, 21, 19)
NEMBIT_THEME_COLOUR(surface, 255, 253, 248, 33, 31, 28)
NEMBIT_THEME_COLOUR(sunken, 234, 230, 220, 15, 14, 12)
NEMBIT_THEME_COLOUR(record, 192, 45, 27, 255, 90, 67)
NEMBIT_THEME_COLOUR(onRecord, 255, 255, 255, 22, 21, 19)
NEMBIT_THEME_COLOUR(affirm, 44, 106, 69, 131, 201, 160)
NEMBIT_THEME_COLOUR(warn, 154, 52, 18, 242, 145, 95)
NEMBIT_THEME_COLOUR(accent, 28, 27, 24, 239, 235, 226)

#undef NEMBIT_THEME_COLOUR

} // namespace nembit
