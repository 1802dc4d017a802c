#pragma once

#include "base/Signal.h"
#include "ui/kit/NembitText.h"

namespace nembit {

class RecordingStore;

// One line at the top of the main window while the library is still being read.
class LibraryLoadingLine : public NembitText {
    Q_OBJECT
public:
    static constexpr const char* kText = "Opening your library…";

    explicit LibraryLoadingLine(RecordingStore& store, QWidget* parent = nullptr);

private:
    Connection loaded_;
};

} // namespace nembit
