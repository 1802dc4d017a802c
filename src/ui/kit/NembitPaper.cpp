#include "ui/kit/NembitPaper.h"

#include "ui/kit/NembitTheme.h"

#include <QPainter>

namespace nembit {

NembitPaper::NembitPaper(QWidget* parent) : QWidget(parent) {}

void NembitPaper::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
}

} // namespace nembit
