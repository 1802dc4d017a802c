/*
 * Paints three concentric rings and swings the scale of a child tile over them with a one-pass
 * animation that is turned round and restarted whenever it finishes. Showing the widget starts the
 * swing and hiding it ends it; pulsing_ is the flag the finished handler obeys. With reduced
 * motion the animation is not started and the tile rests at 0.9.
 */
#include "ui/pocket/FindMyRadar.h"

#include "ui/kit/NembitTheme.h"
#include "ui/pocket/PocketCardTile.h"

#include <QPainter>
#include <QVariantAnimation>

namespace nembit {

FindMyRadar::FindMyRadar(bool reduceMotion, QWidget* parent) : QWidget(parent), reduceMotion_(reduceMotion) {
    setObjectName(QStringLiteral("findMyRadar"));
    setFixedHeight(130);
    setMinimumWidth(130);
    tile_ = new PocketCardTile(22, PocketCardTile::Look::ink, this);
    tile_->setScale(0.9);
    pulse_ = new QVariantAnimation(this);
    pulse_->setStartValue(0.9);
    pulse_->setEndValue(1.15);
    pulse_->setDuration(900);
    pulse_->setEasingCurve(QEasingCurve::InOutQuad);
    pulse_->setLoopCount(1);
    connect(pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { tile_->setScale(v.toDouble()); });
    // Forever, reversing each time.
    connect(pulse_, &QVariantAnimation::finished, this, [this] {
        if (!pulsing_) return;
        // After 0.9 to 1.15 the next pass runs 1.15 to 0.9. Restarting without the turn would make
        // the tile jump back to 0.9 every 900 ms.
        pulse_->setDirection(pulse_->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                 : QAbstractAnimation::Forward);
        pulse_->start();
    });
}

double FindMyRadar::tileScale() const { return tile_->scale(); }

void FindMyRadar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    pulsing_ = !reduceMotion_;
    if (pulsing_) pulse_->start();
    else tile_->setScale(0.9);
}

void FindMyRadar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Cleared before stop(), so a finished signal raised by stopping finds it false and does not
    // restart the pulse.
    pulsing_ = false;
    pulse_->stop();
}

void FindMyRadar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const struct {
        double diameter;
        const NembitDynamicColour& colour;
    } rings[] = {{130, NembitTheme::rule()}, {88, NembitTheme::outline()}, {46, NembitTheme::ruleStrong()}};
    for (const auto& ring : rings) {
        painter.setPen(QPen(ring.colour.current(), 1.5));
        // Half the 1.5 pen lies outside the path: 130 gives a radius of 64.25, whose outer edge at
        // 65 just fits the fixed height.
        const double r = ring.diameter / 2.0 - 0.75;
        painter.drawEllipse(centre, r, r);
    }
    tile_->move(int(centre.x() - tile_->width() / 2.0), int(centre.y() - tile_->height() / 2.0));
}

} // namespace nembit
