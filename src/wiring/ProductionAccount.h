#pragma once

#include <optional>
#include <string>

namespace nembit {

class TeamsWebhookDispatcher;

// Installs the account side: the calendar bridge over the user's calendar
// folder, the connections' Teams delivery, and a profile refresh of a saved
// session at start.
void installProductionAccount(TeamsWebhookDispatcher& teams);

// The folder the calendars are read from: the user-defaults key
// "calendar.folder" (a CalDAV-synchronised folder, say), else the app's own.
std::string productionCalendarFolder();
// Points the calendars at another folder; empty goes back to the app's own.
// Answers why not when the folder cannot be used.
std::optional<std::string> useCalendarFolder(const std::string& folder);

} // namespace nembit
