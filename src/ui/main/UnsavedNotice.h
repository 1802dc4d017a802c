#pragma once

#include "base/Signal.h"
#include "ui/kit/NembitNotice.h"

namespace nembit {

class SaveProblems;

// Across the main window while some of the user's data cannot be written: a
// line for each, saying why and what to free. Each goes by itself once its
// save gets through, and the notice with the last of them.
class UnsavedNotice : public NembitNotice {
    Q_OBJECT
public:
    explicit UnsavedNotice(SaveProblems& problems, QWidget* parent = nullptr);

private:
    void refresh();

    SaveProblems& problems_;
    Connection changes_;
};

} // namespace nembit
