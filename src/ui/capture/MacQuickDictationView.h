#pragma once

#include "ui/kit/NembitPaper.h"

namespace nembit {

// The quick dictation window's content.
class MacQuickDictationView : public NembitPaper {
    Q_OBJECT
public:
    explicit MacQuickDictationView(QWidget* parent = nullptr);
};

} // namespace nembit
