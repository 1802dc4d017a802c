#pragma once

#include "platform/location/ReverseGeocoder.h"

namespace nembit {

// This system has no geocoding component, and no coordinate leaves the
// computer: every lookup finds nothing.
class NoReverseGeocoder final : public ReverseGeocoder {
public:
    void reverseGeocode(double latitude, double longitude, std::function<void(std::vector<Placemark>)> done) override;
};

} // namespace nembit
