/*
 * Keeps one process-wide provider pointer, atomic so threads can install and read it concurrently;
 * it is not owned here, so the installer must keep the object alive.
 */
#include "platform/location/LocationProvider.h"

#include <atomic>

namespace nembit {

namespace {
std::atomic<LocationProvider*> installed{nullptr};
}

void installProductionLocationProvider(LocationProvider* provider) { installed = provider; }
LocationProvider* productionLocationProvider() { return installed.load(); }

} // namespace nembit
