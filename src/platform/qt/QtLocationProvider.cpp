/*
 * Turns positions from a Qt Positioning source into LocationFix values. lastKnown() converts the
 * source's stored position at once, while requestLocation() asks for a new one, which comes back
 * through the connection made in the constructor to onLocations.
 */
#include "platform/qt/QtLocationProvider.h"

#include <QGeoPositionInfoSource>
#include <QObject>

namespace nembit {

namespace {
std::optional<LocationFix> fixOf(const QGeoPositionInfo& info) {
    if (!info.isValid() || !info.coordinate().isValid()) return std::nullopt;
    // The division is in floating point, so fractions stay: 1500 ms becomes 1.5 s.
    return LocationFix{info.coordinate().latitude(), info.coordinate().longitude(),
                       Date::fromUnixSeconds(static_cast<double>(info.timestamp().toMSecsSinceEpoch()) / 1000.0)};
}
} // namespace

QtLocationProvider::QtLocationProvider(QGeoPositionInfoSource* source)
    : context_(std::make_unique<QObject>()),
      source_(source ? source : QGeoPositionInfoSource::createDefaultSource(nullptr)) {
    if (!source_) return;
    // From here context_ owns the source, a passed one included, and deletes it as its child.
    source_->setParent(context_.get());
    source_->setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    QObject::connect(source_, &QGeoPositionInfoSource::positionUpdated, context_.get(),
                     [this](const QGeoPositionInfo& info) {
                         // An invalid position is dropped here, and so is one that finds no
                         // onLocations set.
                         if (const auto fix = fixOf(info); fix && onLocations) onLocations({*fix});
                     });
}

QtLocationProvider::~QtLocationProvider() = default;

std::optional<LocationFix> QtLocationProvider::lastKnown() const {
    if (!source_) return std::nullopt;
    return fixOf(source_->lastKnownPosition());
}

void QtLocationProvider::requestLocation() {
    // One fix only; a failure reports nothing.
    if (source_) source_->requestUpdate();
}

void QtLocationProvider::install() {
    static QtLocationProvider provider;
    installProductionLocationProvider(&provider);
}

} // namespace nembit
