#pragma once

#include <memory>

namespace nembit {

class Executor;
class PocketHardwareAudioProvider;

// Builds the app's card link over the Bluetooth central the entry installed
// and makes it PocketLink::shared(), with the settings it mirrors.
void installProductionPocketLink();

// The threads the card's waiting calls run on, shared by the link and the card source.
Executor& pocketCardWorkers();

// Keeps the card source with the link and the card workers: at exit the
// source's work is stopped and the workers are joined before the source and
// the link they use go.
PocketHardwareAudioProvider& keepPocketCardSource(std::unique_ptr<PocketHardwareAudioProvider> source);

} // namespace nembit
