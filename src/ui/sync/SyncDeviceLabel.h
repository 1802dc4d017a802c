#pragma once

#include "sync/crypto/SyncDevice.h"

#include <QWidget>

namespace nembit {

class NembitTag;
class NembitText;

// One device of the account in two lines: its name on one line, tagged when
// it is this computer, and under it whether it asks to sync or when it was added.
class SyncDeviceLabel : public QWidget {
    Q_OBJECT
public:
    SyncDeviceLabel(const SyncDevice& device, bool isThisDevice, QWidget* parent = nullptr);

    NembitText* nameView() const { return name_; }
    NembitText* detailView() const { return detail_; }
    NembitTag* tag() const { return tag_; }

private:
    NembitText* name_;
    NembitText* detail_;
    NembitTag* tag_ = nullptr;
};

} // namespace nembit
