#pragma once

namespace nembit {

// Whether the desktop asks for less motion: GNOME's "enable-animations"
// switched off. Without that setting (no schema, no key) animations stay on.
struct DesktopMotion {
    static bool reduceMotion();
};

} // namespace nembit
