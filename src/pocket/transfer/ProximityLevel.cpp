/*
 * Sorts a signal reading into a distance band and gives each band its display text.
 */
#include "pocket/transfer/ProximityLevel.h"

namespace nembit {

std::string_view proximityText(ProximityLevel level) {
    switch (level) {
    case ProximityLevel::immediate: return "Right here (< 1m)";
    case ProximityLevel::near: return "Nearby (1\u20133m)";
    case ProximityLevel::approximate: return "In the room (3\u20138m)";
    case ProximityLevel::far: return "Faint signal (> 8m)";
    case ProximityLevel::outOfRange: return "Out of range";
    case ProximityLevel::unknown: return "Locating\u2026";
    }
    return "Locating\u2026";
}

ProximityLevel proximityLevel(int rssi) {
    // Must come first, since 0 would also pass the next test.
    if (rssi == 0) return ProximityLevel::outOfRange;
    if (rssi > -61) return ProximityLevel::immediate;
    if (rssi >= -75) return ProximityLevel::near;
    if (rssi >= -88) return ProximityLevel::approximate;
    return ProximityLevel::far;
}

} // namespace nembit
