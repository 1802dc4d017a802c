/*
 * Draws a place as a marker in the middle of a plain grid, with a title and a scale bar, and no
 * map behind it. centreOn stores the position and asks for a repaint; paintEvent works everything
 * else out from that and the panel's size. One scale serves both box and bar, so they agree.
 */
#include "ui/pocket/FindMyCoordinatePanel.h"

#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace nembit {

namespace {
// Length of a degree of latitude. A degree of longitude matches it at the equator and shrinks with
// the cosine: at 60 degrees it is half, 55,660 metres.
constexpr double metresPerDegree = 111'320.0;
}

FindMyCoordinatePanel::FindMyCoordinatePanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("findMyMap"));
    setFixedHeight(240);
}

void FindMyCoordinatePanel::centreOn(double latitude, double longitude, const QString& title) {
    latitude_ = latitude;
    longitude_ = longitude;
    title_ = title;
    update();
}

double FindMyCoordinatePanel::spanMetresNorthSouth() { return spanDegrees * metresPerDegree; }

double FindMyCoordinatePanel::spanMetresEastWest(double latitude) {
    return spanDegrees * metresPerDegree * std::cos(latitude * std::numbers::pi / 180.0);
}

void FindMyCoordinatePanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), NembitTheme::sunken().current());
    // The span is a square in degrees; east to west it is narrower on the ground,
    // so the box keeps the ground's proportions inside the panel.
    const double ns = spanMetresNorthSouth();
    // Near a pole the cosine approaches zero; the floor of one metre keeps the division below
    // usable.
    const double ew = std::max(1.0, spanMetresEastWest(latitude_));
    // The smaller scale wins, so the box fits both ways with at least 20 pixels free on each side.
    // At 240 high, it is never taller than 200.
    const double pixelsPerMetre = std::min((height() - 40) / ns, (width() - 40) / ew);
    const QSizeF box(ew * pixelsPerMetre, ns * pixelsPerMetre);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QRectF span(centre.x() - box.width() / 2, centre.y() - box.height() / 2, box.width(), box.height());
    painter.setPen(QPen(NembitTheme::rule().current(), 1));
    for (int i = 1; i < 4; ++i) {
        painter.drawLine(QPointF(span.left() + span.width() * i / 4, span.top()),
                         QPointF(span.left() + span.width() * i / 4, span.bottom()));
        painter.drawLine(QPointF(span.left(), span.top() + span.height() * i / 4),
                         QPointF(span.right(), span.top() + span.height() * i / 4));
    }
    painter.setPen(QPen(NembitTheme::ruleStrong().current(), 1));
    painter.drawRect(span);
    // The marker.
    painter.setPen(Qt::NoPen);
    painter.setBrush(NembitTheme::ink().current());
    painter.drawEllipse(centre, 7, 7);
    painter.setBrush(NembitTheme::paper().current());
    painter.drawEllipse(centre, 2.5, 2.5);
    QFont font = NembitTypeModifier(NembitTypeSpec::mono).font();
    painter.setFont(font);
    painter.setPen(NembitTheme::ink().current());
    // Starts 10 pixels below the centre, clear of the marker's radius of 7, and is cut to the
    // rectangle's width.
    if (!title_.isEmpty())
        painter.drawText(QRectF(centre.x() - 150, centre.y() + 10, 300, 20), Qt::AlignHCenter | Qt::AlignTop,
                         QFontMetrics(font).elidedText(title_, Qt::ElideRight, 300));
    // A 100-metre bar in the corner.
    painter.setPen(QPen(NembitTheme::inkSecondary().current(), 1.5));
    // At half a pixel per metre the bar is 50 pixels long.
    const double bar = 100 * pixelsPerMetre;
    const QPointF start(12, height() - 14);
    painter.drawLine(start, start + QPointF(bar, 0));
    painter.drawLine(start + QPointF(0, -4), start + QPointF(0, 0));
    painter.drawLine(start + QPointF(bar, -4), start + QPointF(bar, 0));
    painter.drawText(QPointF(start.x() + bar + 6, start.y() + 4), QStringLiteral("100 m"));
}

} // namespace nembit
