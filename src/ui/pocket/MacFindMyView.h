#pragma once

#include "ui/kit/NembitPaper.h"

namespace nembit {

// The find-my-card window's content.
class MacFindMyView : public NembitPaper {
    Q_OBJECT
public:
    explicit MacFindMyView(QWidget* parent = nullptr);
};

} // namespace nembit
