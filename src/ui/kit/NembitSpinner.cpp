/*
 * Turns an arc by an endless animation that writes angle_ and asks for a repaint at each step. The
 * show and hide events start and stop it, so a hidden spinner does not keep the animation running.
 */
#include "ui/kit/NembitSpinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace nembit {

NembitSpinner::NembitSpinner(int size, const NembitDynamicColour& colour, QWidget* parent)
    : QWidget(parent), animation_(new QVariantAnimation(this)), colour_(&colour) {
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("In progress"));
    animation_->setStartValue(0.0);
    animation_->setEndValue(360.0);
    animation_->setDuration(1000);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        angle_ = value.toDouble();
        update();
    });
}

void NembitSpinner::setColour(const NembitDynamicColour& colour) {
    // The address is kept, not a copy, so the colour object must outlive the spinner; its current
    // value is read at each paint.
    colour_ = &colour;
    update();
}

void NembitSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    animation_->start();
}

void NembitSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    animation_->stop();
}

void NembitSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double stroke = width() >= 16 ? 2 : 1.5;
    painter.setPen(QPen(colour_->current(), stroke, Qt::SolidLine, Qt::RoundCap));
    // The pen straddles the arc, so with a stroke of 2 an inset of 2 leaves 1 clear at the edge.
    const double inset = stroke;
    // drawArc counts in sixteenths of a degree, anticlockwise, so the minus sign turns the arc
    // clockwise: at 90 degrees it starts at -1440 and spans 4320.
    painter.drawArc(QRectF(inset, inset, width() - 2 * inset, height() - 2 * inset), int(-angle_ * 16), 270 * 16);
}

} // namespace nembit
