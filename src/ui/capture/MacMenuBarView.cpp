#include "ui/capture/MacMenuBarView.h"

#include "ui/kit/NembitTheme.h"

#include <QPainter>

namespace nembit {

MacMenuBarView::MacMenuBarView(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("MacMenuBarView")); }

void MacMenuBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
}

} // namespace nembit
