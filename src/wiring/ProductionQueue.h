#pragma once

namespace nembit {

// Installs TranscriptionQueue::shared(): the ledger in the user's defaults,
// the library, the settings and the app's note pipeline.
void installProductionQueue();

} // namespace nembit
