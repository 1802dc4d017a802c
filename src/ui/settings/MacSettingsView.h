#pragma once

#include "ui/kit/NembitPaper.h"
#include "ui/settings/MacConnectionsSettingsView.h"

namespace nembit {

class AccountManager;
class ConnectionsManager;

// The settings window: the Account, Connections and Recording tabs, opening on
// the first.
// A tab whose object is not given is left out.
class MacSettingsView : public NembitPaper {
    Q_OBJECT
public:
    MacSettingsView(AccountManager* account, ConnectionsManager* connections, QWidget* parent = nullptr);
    // With the calendar folder's field in the Connections tab.
    MacSettingsView(AccountManager* account, ConnectionsManager* connections,
                    MacConnectionsSettingsView::CalendarFolder folder, QWidget* parent = nullptr);
};

} // namespace nembit
