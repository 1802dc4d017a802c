#pragma once

#include "base/Signal.h"
#include "ui/kit/NembitNotice.h"

namespace nembit {

class RecordingStore;

// Across the main window while the library cannot be written: why, and what
// to free. It goes by itself once a save gets through.
class LibrarySaveNotice : public NembitNotice {
    Q_OBJECT
public:
    explicit LibrarySaveNotice(RecordingStore& store, QWidget* parent = nullptr);

private:
    void refresh();

    RecordingStore& store_;
    Connection saveStatus_;
};

} // namespace nembit
