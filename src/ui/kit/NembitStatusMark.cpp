/*
 * Fills an 8 by 8 rounded square with a theme colour that callers can swap later.
 */
#include "ui/kit/NembitStatusMark.h"

#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitTheme.h"

#include <QPainter>

namespace nembit {

NembitStatusMark::NembitStatusMark(const NembitDynamicColour& colour, QWidget* parent)
    : QWidget(parent), colour_(&colour) {
    setFixedSize(8, 8);
    NembitAccessibility::install();
}

void NembitStatusMark::setColour(const NembitDynamicColour& colour) {
    // Only the address is kept, so the colour object must outlive the mark; its current value is
    // read at each paint.
    colour_ = &colour;
    update();
}

void NembitStatusMark::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(NembitPainting::rounded(QRectF(0, 0, 8, 8), 1.5), colour_->current());
}

} // namespace nembit
