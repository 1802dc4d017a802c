/*
 * Draws a ring and a disc, with a stop square on top whose opacity follows one animation.
 * setRecording changes the flag at once and starts the animation; each value it reports is stored
 * in stopOpacity_ and asks for a repaint, so paintEvent only reads the present state. The geometry
 * is derived from the diameter alone.
 */
#include "ui/kit/NembitRecordControl.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitTheme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace nembit {

// A control made while recording starts with the square fully shown, without a fade.
NembitRecordControl::NembitRecordControl(bool isRecording, double diameter, QWidget* parent)
    : QWidget(parent), isRecording_(isRecording), diameter_(diameter), stopOpacity_(isRecording ? 1 : 0),
      animation_(new QVariantAnimation(this)) {
    setFixedSize(sizeHint());
    animation_->setDuration(NembitPainting::easeMilliseconds);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        stopOpacity_ = value.toDouble();
        update();
    });
}

void NembitRecordControl::setRecording(bool isRecording) {
    // Being told the same state again leaves a running fade alone.
    if (isRecording == isRecording_) return;
    isRecording_ = isRecording;
    animation_->stop();
    // Starting from the opacity now shown lets a change in mid-fade turn back without a jump:
    // stopped at 0.4, it runs from 0.4 to the new end.
    animation_->setStartValue(stopOpacity_);
    animation_->setEndValue(isRecording ? 1.0 : 0.0);
    animation_->start();
}

QSize NembitRecordControl::sizeHint() const {
    const int side = int(std::ceil(diameter_));
    return {side, side};
}

QRectF NembitRecordControl::discRect(const QRectF& frame) {
    // A frame 100 wide gets an inset of 7, which leaves a disc 86 wide.
    const double inset = 0.07 * frame.width();
    return frame.adjusted(inset, inset, -inset, -inset);
}

QRectF NembitRecordControl::stopRect(const QRectF& frame) {
    const double side = 0.3 * frame.width();
    return {frame.center().x() - side / 2, frame.center().y() - side / 2, side, side};
}

void NembitRecordControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, diameter_, diameter_);
    painter.setPen(QPen(NembitTheme::outline().current(), 1));
    painter.setBrush(Qt::NoBrush);
    // Half the pen's width of 1 is taken off each side, so the stroke stays wholly inside the
    // frame.
    painter.drawEllipse(frame.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(NembitTheme::record().current());
    painter.drawEllipse(discRect(frame));
    if (stopOpacity_ > 0) {
        painter.setOpacity(stopOpacity_);
        painter.fillPath(NembitPainting::rounded(stopRect(frame), NembitPainting::controlRadius),
                         NembitTheme::onRecord().current());
    }
}

} // namespace nembit
