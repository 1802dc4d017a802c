/*
 * Keeps a stretch as the row's last item and inserts each button just before it, so buttons pack
 * at the leading edge in call order.
 */
#include "ui/settings/SettingsButtons.h"

#include <QHBoxLayout>

namespace nembit {

SettingsButtons::SettingsButtons(QWidget* parent) : QWidget(parent) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 12, 16, 12);
    row_->setSpacing(8);
    row_->addStretch(1);
}

void SettingsButtons::add(QWidget* button) { row_->insertWidget(row_->count() - 1, button); }

} // namespace nembit
