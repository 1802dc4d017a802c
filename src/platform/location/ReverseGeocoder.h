#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

// The parts of an address a reverse lookup gives.
struct Placemark {
    std::optional<std::string> thoroughfare;
    std::optional<std::string> subThoroughfare;
    std::optional<std::string> locality;
    std::optional<std::string> administrativeArea;
};

// Turns a coordinate into addresses; the answer may come on any thread, and
// an empty list means nothing was found.
class ReverseGeocoder {
public:
    virtual ~ReverseGeocoder() = default;
    virtual void reverseGeocode(double latitude, double longitude,
                                std::function<void(std::vector<Placemark>)> done) = 0;
};

} // namespace nembit
