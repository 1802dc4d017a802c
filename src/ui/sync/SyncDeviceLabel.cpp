/*
 * Lays out a device as a name row above a detail line, all filled in once by the constructor.
 * Nothing here refreshes the texts, so a changed device needs a new label.
 */
#include "ui/sync/SyncDeviceLabel.h"

#include "sync/account/SyncSettingsModel.h"
#include "sync/account/SyncWording.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace nembit {

SyncDeviceLabel::SyncDeviceLabel(const SyncDevice& device, bool isThisDevice, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    // The name comes from the device: plain text, one line.
    name_ = new NembitText(QString::fromStdString(device.name), NembitTypeSpec::body, NembitTheme::ink());
    name_->setObjectName(QStringLiteral("syncDeviceName"));
    name_->setSingleLine(true);
    line->addWidget(name_);
    // For other devices tag_ stays null, so callers of tag() must check it.
    if (isThisDevice) {
        // The length is passed explicitly because a string view need not end in a null character.
        tag_ = new NembitTag(QString::fromUtf8(SyncSettingsModel::thisDeviceTag.data(),
                                               static_cast<int>(SyncSettingsModel::thisDeviceTag.size())));
        line->addWidget(tag_);
    }
    // The stretch takes the spare width, keeping the tag beside the name instead of at the far
    // edge.
    line->addStretch(1);
    column->addLayout(line);
    detail_ = new NembitText(QString::fromStdString(SyncWording::deviceDetail(device)), NembitTypeSpec::mono,
                             NembitTheme::inkSecondary());
    detail_->setObjectName(QStringLiteral("syncDeviceDetail"));
    column->addWidget(detail_);
}

} // namespace nembit
