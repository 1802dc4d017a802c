/*
 * Words the notice for a known lack of network; an unknown status gives none, so it shows only
 * when the status is offline.
 */
#include "app/NetworkAdvice.h"

#include "app/PlatformWording.h"

namespace nembit {

std::optional<std::string> NetworkAdvice::message(const NetworkStatus& status) {
    if (status.kind() != NetworkStatus::Kind::offline) return std::nullopt;
    return "No network. This " + std::string(PlatformWording::deviceName) +
           " keeps recording and transcribing. Backing up and sending to Teams wait until the network is back.";
}

} // namespace nembit
