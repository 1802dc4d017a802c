/*
 * Builds the Teams delivery errors, each pairing a case that code can branch on with the full
 * sentence for the user.
 */
#include "outputs/TeamsDispatchError.h"

namespace nembit {

TeamsDispatchError TeamsDispatchError::hostNotMicrosoft(const std::string& host) {
    return {Case::hostNotMicrosoft,
            "Nothing was sent: " + host +
                " is not a Microsoft webhook host. Paste a Teams incoming-webhook address (on webhook.office.com or "
                "webhook.office365.com) or a Power Automate workflow address."};
}

TeamsDispatchError TeamsDispatchError::deliveryFailed(const std::string& detail) {
    return {Case::deliveryFailed, "Teams did not take the notes: " + detail};
}

// The detail follows a full stop, so it should read as its own sentence; in deliveryFailed it
// continues after a colon.
TeamsDispatchError TeamsDispatchError::notConfirmed(const std::string& detail) {
    return {Case::notConfirmed, "Teams did not confirm delivery. " + detail};
}

TeamsDispatchError TeamsDispatchError::invalidWebhookUrl() {
    return {Case::invalidWebhookUrl, "That is not a valid https Microsoft Teams webhook URL."};
}

} // namespace nembit
