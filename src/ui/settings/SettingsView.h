#pragma once

#include "ui/kit/NembitPaper.h"
#include "ui/settings/ConnectionsSettingsView.h"

namespace nembit {

class AIConnectionsManager;
class AIConsent;
class AIServiceAccount;
class AccountManager;
class ConnectionsManager;

// What the settings window's AI tab works on; a part whose object is missing is left out.
struct SettingsAIServices {
    AIConsent* consent = nullptr;
    AIConnectionsManager* connections = nullptr;
    AIServiceAccount* account = nullptr;
};

// The settings window: the Account, Connections, Recording and AI tabs,
// opening on the first.
// A tab whose object is not given is left out.
class SettingsView : public NembitPaper {
    Q_OBJECT
public:
    using AIServices = SettingsAIServices;

    SettingsView(AccountManager* account, ConnectionsManager* connections, QWidget* parent = nullptr);
    // With the calendar folder's field in the Connections tab.
    SettingsView(AccountManager* account, ConnectionsManager* connections,
                    ConnectionsSettingsView::CalendarFolder folder, AIServices ai = {},
                    QWidget* parent = nullptr);

    // The AI tab's page: the AI models, the managed AI's company and the AI permissions.
    static QWidget* aiPage(const AIServices& ai);
};

} // namespace nembit
