#pragma once

#include "ui/kit/NembitRGB.h"

#include <QColor>

class QPalette;

namespace nembit {

enum class NembitColorScheme { light, dark };

// A palette entry: a fixed light and dark value; shows the one that matches
// the appearance it is drawn in.
class NembitDynamicColour {
public:
    constexpr NembitDynamicColour(NembitRGB light, NembitRGB dark) : light_(light), dark_(dark) {}
    // The entry as a pure function of the scheme.
    constexpr NembitRGB value(NembitColorScheme scheme) const {
        return scheme == NembitColorScheme::dark ? dark_ : light_;
    }
    QColor in(NembitColorScheme scheme) const { return value(scheme).toQColor(); }
    // The value for the desktop's current appearance.
    QColor current() const;
    operator QColor() const { return current(); }

private:
    NembitRGB light_;
    NembitRGB dark_;
};

// The desktop's appearance: dark only when the application palette's window
// colour is dark; anything else counts as light.
struct NembitAppearance {
    static NembitColorScheme schemeFor(const QPalette& palette);
    static NembitColorScheme current();
};

// The named theme colours; the only colours screens draw with.
struct NembitTheme {
    static const NembitDynamicColour& ink();
    static const NembitDynamicColour& inkSecondary();
    static const NembitDynamicColour& inkTertiary();
    static const NembitDynamicColour& outline();
    static const NembitDynamicColour& ruleStrong();
    static const NembitDynamicColour& rule();
    static const NembitDynamicColour& paper();
    static const NembitDynamicColour& onInk();
    static const NembitDynamicColour& surface();
    static const NembitDynamicColour& sunken();
    static const NembitDynamicColour& record();
    static const NembitDynamicColour& onRecord();
    static const NembitDynamicColour& affirm();
    static const NembitDynamicColour& warn();
    static const NembitDynamicColour& accent();
};

} // namespace nembit
