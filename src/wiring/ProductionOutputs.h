#pragma once

namespace nembit {

class TeamsWebhookDispatcher;

// Installs the shared Teams and custom webhook dispatchers over the app's
// HTTP client. Runs before the capture wiring, which hands the Teams
// dispatcher to the capture coordinator.
void installProductionOutputs();
// The app's one Teams delivery, shared by the coordinator and the connections.
TeamsWebhookDispatcher& productionTeams();

} // namespace nembit
