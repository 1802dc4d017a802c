/*
 * Paints an antialiased disc in the theme's record colour, read at each paint, in a fixed square
 * widget.
 */
#include "ui/kit/NembitRecLight.h"

#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitTheme.h"

#include <QPainter>

#include <cmath>

namespace nembit {

NembitRecLight::NembitRecLight(double size, QWidget* parent) : QWidget(parent), size_(size) {
    // The side is rounded up so that a fractional size is not cut off: 7.5 gives an 8 by 8 widget.
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    NembitAccessibility::install();
}

void NembitRecLight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(NembitTheme::record().current());
    painter.drawEllipse(QRectF(0, 0, size_, size_));
}

} // namespace nembit
