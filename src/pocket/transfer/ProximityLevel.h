#pragma once

#include <string_view>

namespace nembit {

// How near the card is, by its signal strength.
enum class ProximityLevel { immediate, near, approximate, far, outOfRange, unknown };

// The text shown for a level ("Nearby (1–3m)").
std::string_view proximityText(ProximityLevel level);
// The band of one reading in dBm; 0 means out of range.
ProximityLevel proximityLevel(int rssi);

} // namespace nembit
