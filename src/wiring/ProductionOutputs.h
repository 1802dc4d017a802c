#pragma once

namespace nembit {

// Installs the shared Teams and custom webhook dispatchers over the app's
// HTTP client. Runs before the capture wiring, which hands the Teams
// dispatcher to the capture coordinator.
void installProductionOutputs();

} // namespace nembit
