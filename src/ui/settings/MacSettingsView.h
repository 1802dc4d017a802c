#pragma once

#include "ui/kit/NembitPaper.h"

namespace nembit {

// The settings window's tabs, opening on the first (Recording).
class MacSettingsView : public NembitPaper {
    Q_OBJECT
public:
    explicit MacSettingsView(QWidget* parent = nullptr);
};

} // namespace nembit
