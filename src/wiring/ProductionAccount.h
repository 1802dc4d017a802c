#pragma once

namespace nembit {

class TeamsWebhookDispatcher;

// Installs the account side: the calendar bridge over the user's calendar
// folder (the user-defaults key "calendar.folder" may point at a
// CalDAV-synchronised one), the connections' Teams delivery, and a profile
// refresh of a saved session at start.
void installProductionAccount(TeamsWebhookDispatcher& teams);

} // namespace nembit
