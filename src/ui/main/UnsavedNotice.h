#pragma once

#include "base/Signal.h"
#include "ui/kit/NembitNotice.h"

namespace nembit {

class NembitButton;
class SaveProblems;

// Across the main window while some of the user's data cannot be written: a
// line for each, saying why and what to free. Each goes by itself once its
// save gets through, and the notice with the last of them. A save that waits
// for the user (a keyring they did not unlock) is tried again by Try again.
class UnsavedNotice : public NembitNotice {
    Q_OBJECT
public:
    explicit UnsavedNotice(SaveProblems& problems, QWidget* parent = nullptr);

    NembitButton* tryAgainButton() const { return tryAgain_; }

private:
    UnsavedNotice(SaveProblems& problems, NembitButton* tryAgain, QWidget* parent);
    void refresh();

    SaveProblems& problems_;
    NembitButton* tryAgain_;
    Connection changes_;
};

} // namespace nembit
