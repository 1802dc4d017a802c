#include "ui/pocket/MacFindMyView.h"

#include "ui/kit/NembitTheme.h"

#include <QPainter>

namespace nembit {

MacFindMyView::MacFindMyView(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("MacFindMyView")); }

void MacFindMyView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
}

} // namespace nembit
