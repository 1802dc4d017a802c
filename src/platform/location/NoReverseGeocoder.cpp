/*
 * Answers at once, on the caller's thread and before returning, with an empty list.
 */
#include "platform/location/NoReverseGeocoder.h"

namespace nembit {

void NoReverseGeocoder::reverseGeocode(double, double, std::function<void(std::vector<Placemark>)> done) {
    if (done) done({});
}

} // namespace nembit
