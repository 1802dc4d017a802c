/*
 * Words the central's states and holds one process-wide pair of central and queue, copied in and
 * out under a mutex. The lock covers only the pointers: whoever installs them must keep both
 * objects alive while callers use them.
 */
#include "platform/ble/BleCentral.h"

#include <mutex>

namespace nembit {

std::string bleStateText(BleCentralState state) {
    switch (state) {
    case BleCentralState::resetting: return "resetting";
    case BleCentralState::unsupported: return "not supported on this device";
    case BleCentralState::unauthorized: return "not allowed for this app";
    case BleCentralState::poweredOff: return "off";
    case BleCentralState::poweredOn: return "on";
    // Breaking out instead of returning gives a value outside the enum the same text.
    case BleCentralState::unknown: break;
    }
    return "unknown";
}

namespace {
std::mutex gHostMutex;
BleCentralHost gHost;
} // namespace

void installProductionBleCentral(BleCentralHost host) {
    std::lock_guard lock(gHostMutex);
    gHost = host;
}

BleCentralHost productionBleCentral() {
    std::lock_guard lock(gHostMutex);
    return gHost;
}

} // namespace nembit
