#pragma once

#include "pocket/transfer/PocketWiFiEndpoint.h"

#include <optional>

namespace nembit {

class SimulatedCard;

// The developer switch that starts the app with a simulated Pocket card in
// place of Bluetooth and the card's Wi-Fi, so every card screen can be tried
// by hand: NEMBIT_SIMULATED_CARD=1. The simulated card holds a few recordings
// (one long enough for the Wi-Fi route), takes the first pairing key it is
// shown, and serves its file port on 127.0.0.1 only.
namespace SimulatedPocketCard {

inline constexpr const char* switchVariable = "NEMBIT_SIMULATED_CARD";
// A recording the simulated card stops sending before its first byte, over
// Bluetooth and its Wi-Fi alike, by its place on the card (1 is the newest):
// NEMBIT_SIMULATED_CARD_STALL=2 stalls the long one.
inline constexpr const char* stallVariable = "NEMBIT_SIMULATED_CARD_STALL";
// A recording during whose Bluetooth copy the simulated card drops the link
// half-way, every time, by its place on the card: NEMBIT_SIMULATED_CARD_DROP=1.
inline constexpr const char* dropVariable = "NEMBIT_SIMULATED_CARD_DROP";

// Whether a value of the switch turns it on: "1", "yes", "true" or "on"; off when unset.
bool turnsOn(const char* value);
bool requested();

// Builds the simulated card and its file port and installs its central as
// the app's Bluetooth central; before the card link is built. Once only.
void install();
// The file port on 127.0.0.1, once installed.
std::optional<PocketWiFiEndpoint> endpoint();
// The installed card, for a look at what it holds; null before install().
SimulatedCard* card();

} // namespace SimulatedPocketCard

} // namespace nembit
