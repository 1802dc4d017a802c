#pragma once

#include "ui/kit/NembitPaper.h"

namespace nembit {

class AccountManager;

// The settings window: the account pane for now.
class MacSettingsView : public NembitPaper {
    Q_OBJECT
public:
    explicit MacSettingsView(AccountManager* account, QWidget* parent = nullptr);
};

} // namespace nembit
