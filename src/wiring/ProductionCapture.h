#pragma once

namespace nembit {

// Installs the factory that builds CaptureCoordinator::shared() from the
// app's real sources: the microphone and system audio through the sound
// server, the recording store and the settings. Services whose subsystems are
// not in this build yet (notes, archive) answer that they are
// not available, so a recording is still saved and says so.
void installProductionCapture();

} // namespace nembit
