#pragma once

namespace nembit {

class SaveRetry;

// The composition root: builds the production objects of every subsystem and
// connects them through the interfaces the lower folders declare. The app
// entry calls it once, after the main executor exists and before any window.
void installProductionServices();
// Once the app has quit, before the process ends: what the user's data could
// not write while it ran is tried once more, and the library keeps what its
// index does not hold yet where the next start finds it.
void finishProductionServices();
// The settings file's writes, tried again while they fail; the settings window says so too.
SaveRetry& productionSettingsSave();

} // namespace nembit
