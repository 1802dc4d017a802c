#pragma once

namespace nembit {

class Executor;

// Builds the app's card link over the Bluetooth central the entry installed
// and makes it PocketLink::shared(), with the settings it mirrors.
void installProductionPocketLink();

// The threads the card's waiting calls run on, shared by the link and the card source.
Executor& pocketCardWorkers();

} // namespace nembit
