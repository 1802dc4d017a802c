#pragma once

#include "ui/kit/NembitPaper.h"

namespace nembit {

class AIConnectionsManager;
class AIConsent;
class AIServiceAccount;

// The settings window's tabs, opening on the first (Recording).
class MacSettingsView : public NembitPaper {
    Q_OBJECT
public:
    // What the AI sections work on; a section whose object is missing is left out.
    struct AIServices {
        AIConsent* consent = nullptr;
        AIConnectionsManager* connections = nullptr;
        AIServiceAccount* account = nullptr;
    };

    explicit MacSettingsView(QWidget* parent = nullptr);
    explicit MacSettingsView(AIServices ai, QWidget* parent = nullptr);
};

} // namespace nembit
