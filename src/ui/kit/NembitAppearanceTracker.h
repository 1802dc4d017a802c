#pragma once

#include "ui/kit/NembitTheme.h"

class QEvent;

namespace nembit {

// Tells a widget when the desktop's appearance changed under it, so it can
// set the colours it keeps in child widgets and pixmaps again.
class NembitAppearanceTracker {
public:
    NembitAppearanceTracker() : scheme_(NembitAppearance::current()) {}
    // True once per change of scheme, on the palette events that announce it.
    bool changed(const QEvent* event);

private:
    NembitColorScheme scheme_;
};

} // namespace nembit
