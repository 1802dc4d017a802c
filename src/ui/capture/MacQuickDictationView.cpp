#include "ui/capture/MacQuickDictationView.h"

#include "ui/kit/NembitTheme.h"

#include <QPainter>

namespace nembit {

MacQuickDictationView::MacQuickDictationView(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("MacQuickDictationView")); }

void MacQuickDictationView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
}

} // namespace nembit
