/*
 * Keeps the last scheme seen and compares it with the current one, so a second palette or style
 * event for the same switch returns false.
 */
#include "ui/kit/NembitAppearanceTracker.h"

#include <QEvent>

namespace nembit {

bool NembitAppearanceTracker::changed(const QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::ApplicationPaletteChange && type != QEvent::PaletteChange && type != QEvent::StyleChange)
        return false;
    const NembitColorScheme now = NembitAppearance::current();
    if (now == scheme_) return false;
    scheme_ = now;
    return true;
}

} // namespace nembit
