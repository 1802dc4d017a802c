#include "ui/settings/MacSettingsView.h"

#include "ui/kit/NembitTheme.h"

#include <QPainter>

namespace nembit {

MacSettingsView::MacSettingsView(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("MacSettingsView")); }

void MacSettingsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
}

} // namespace nembit
