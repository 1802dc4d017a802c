#pragma once

#include "base/Date.h"

#include <functional>
#include <optional>
#include <vector>

namespace nembit {

// One position fix: where, and when it was taken.
struct LocationFix {
    double latitude = 0;
    double longitude = 0;
    Date timestamp;
    friend bool operator==(const LocationFix&, const LocationFix&) = default;
};

// Where this computer is, by one-shot requests at ten-metre accuracy; no
// continuous updates. Linux has no location permission to ask for.
class LocationProvider {
public:
    virtual ~LocationProvider() = default;
    // The last fix the system holds, if any.
    virtual std::optional<LocationFix> lastKnown() const = 0;
    // Asks for one fix; it arrives through `onLocations`, on any thread. A
    // failed request reports nothing.
    virtual void requestLocation() = 0;
    virtual void requestPermission() {}

    std::function<void(std::vector<LocationFix>)> onLocations;
};

// The app's provider, installed by the entry; none until then.
void installProductionLocationProvider(LocationProvider* provider);
LocationProvider* productionLocationProvider();

} // namespace nembit
