#pragma once

#include "ui/kit/NembitPaper.h"

namespace nembit {

// The main window's content; its sidebar, feed and pages come with the library views.
class MacMainView : public NembitPaper {
    Q_OBJECT
public:
    explicit MacMainView(QWidget* parent = nullptr);
};

} // namespace nembit
