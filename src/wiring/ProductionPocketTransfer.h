#pragma once

namespace nembit {

struct PocketHardwareAudioProviderDeps;
class PocketLocationTracker;

// Builds the app's card source over PocketLink::shared() and the library,
// and makes it PocketHardwareAudioProvider::shared(); installs the location
// tracker as the link's location sink. After the link and the queue.
void installProductionPocketTransfer();

// Where the card was last seen; none when the entry installed no location source.
PocketLocationTracker* productionPocketLocationTracker();

// The card source's production dependencies (the card's own Wi-Fi address among them).
PocketHardwareAudioProviderDeps productionPocketTransferDeps();

} // namespace nembit
