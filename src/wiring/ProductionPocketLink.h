#pragma once

namespace nembit {

// Builds the app's card link over the Bluetooth central the entry installed
// and makes it PocketLink::shared(), with the settings it mirrors.
void installProductionPocketLink();

} // namespace nembit
