/*
 * Builds the Wi-Fi transfer errors, each pairing a sentence for the user with a case for the log.
 * Only an incomplete transfer carries byte counts of its own; the others leave both at 0.
 */
#include "pocket/transfer/WiFiTransferError.h"

namespace nembit {

WiFiTransferError WiFiTransferError::transferIncomplete(std::int64_t received, std::int64_t expected) {
    return {Case::transferIncomplete,
            "The Wi-Fi transfer stopped early: " + std::to_string(received) + " of " + std::to_string(expected) +
                " bytes arrived.",
            received, expected};
}

WiFiTransferError WiFiTransferError::credentialsUnavailable() {
    return {Case::credentialsUnavailable, "The Pocket card did not give its Wi-Fi details."};
}

WiFiTransferError WiFiTransferError::socketTimeout() {
    return {Case::socketTimeout, "The Pocket card's Wi-Fi stopped answering."};
}

WiFiTransferError WiFiTransferError::localNetworkDenied() {
    return {Case::localNetworkDenied,
            "Local Network is off for nembit in Settings, so it cannot reach the card's Wi-Fi."};
}

std::string WiFiTransferError::caseText() const {
    switch (which_) {
    case Case::transferIncomplete:
        return "transferIncomplete(received: " + std::to_string(received_) + ", expected: " + std::to_string(expected_) +
               ")";
    case Case::credentialsUnavailable: return "credentialsUnavailable";
    case Case::socketTimeout: return "socketTimeout";
    case Case::localNetworkDenied: return "localNetworkDenied";
    }
    // Reached only if the stored value matches none of the named cases.
    return "socketTimeout";
}

std::string wifiErrorLogText(const std::exception& error) {
    // The dynamic cast finds the real type behind the base reference, so callers can pass whatever
    // they caught as std::exception.
    if (const auto* wifi = dynamic_cast<const WiFiTransferError*>(&error)) return wifi->caseText();
    return error.what();
}

} // namespace nembit
