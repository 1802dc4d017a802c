/*
 * Unpacks a recording into the arguments of the virtual deliver(), and keeps the one process-wide
 * pointer that shared() hands out.
 */
#include "account/TeamsWebhookDispatcher.h"

#include "library/AudioRecordingSession.h"

#include <stdexcept>

namespace nembit {

namespace {
// Not owned here: whoever installs a dispatcher keeps it alive while installed, and installing
// null makes shared() throw again.
TeamsWebhookDispatcher* installed = nullptr;
} // namespace

TeamsWebhookDispatcher& TeamsWebhookDispatcher::shared() {
    if (!installed) throw std::logic_error("No Teams dispatcher is installed.");
    return *installed;
}

void TeamsWebhookDispatcher::installShared(TeamsWebhookDispatcher* dispatcher) { installed = dispatcher; }

void TeamsWebhookDispatcher::send(const AudioRecordingSession& recording, const std::string& webhookURL,
                                  Completion done) {
    deliver(webhookURL, recording.title, recording.summary.value_or(""),
            recording.actionItems.value_or(std::vector<ActionItem>{}), recording.sourceDeviceName, std::move(done));
}

} // namespace nembit
