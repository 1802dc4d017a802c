#pragma once

#include "platform/location/LocationProvider.h"

#include <memory>

class QGeoPositionInfoSource;
class QObject;

namespace nembit {

// Where this computer is, through Qt Positioning (geoclue2 on the desktop).
// A fix arrives on the main thread; the owner hops anyway.
class QtLocationProvider final : public LocationProvider {
public:
    // Takes `source`, or the system's default source when none is given.
    explicit QtLocationProvider(QGeoPositionInfoSource* source = nullptr);
    ~QtLocationProvider() override;
    std::optional<LocationFix> lastKnown() const override;
    void requestLocation() override;

    // Makes the app's provider productionLocationProvider().
    static void install();

private:
    std::unique_ptr<QObject> context_;
    QGeoPositionInfoSource* source_ = nullptr;
};

} // namespace nembit
