#include "ui/main/MacMainView.h"

#include "ui/kit/NembitTheme.h"

#include <QPainter>

namespace nembit {

MacMainView::MacMainView(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("MacMainView")); }

void MacMainView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
}

} // namespace nembit
