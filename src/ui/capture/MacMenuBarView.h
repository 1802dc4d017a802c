#pragma once

#include "ui/kit/NembitPaper.h"

namespace nembit {

// The menu-bar panel's content.
class MacMenuBarView : public NembitPaper {
    Q_OBJECT
public:
    explicit MacMenuBarView(QWidget* parent = nullptr);
};

} // namespace nembit
