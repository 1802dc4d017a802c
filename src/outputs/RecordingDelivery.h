#pragma once

#include "app/Toast.h"
#include "base/Uuid.h"

#include <functional>

namespace nembit {

class AppSettings;
class Clock;
class CustomWebhookDispatcher;
class RecordingStore;
class TeamsWebhookDispatcher;

// A stored recording's "Send to Teams" and "Send to webhook" actions: the
// addresses come from the settings, the outcome is a toast, and a confirmed
// Teams delivery is marked on the recording. Main thread.
class RecordingDelivery {
public:
    struct Dependencies {
        RecordingStore& store;
        const AppSettings& settings;
        TeamsWebhookDispatcher& teams;
        CustomWebhookDispatcher& webhook;
        const Clock& clock;
    };
    static constexpr const char* kSentToTeams = "Sent to Teams.";
    static constexpr const char* kSentToWebhook = "Sent to your webhook.";

    explicit RecordingDelivery(Dependencies deps);

    bool canSendToTeams() const;
    bool canSendToWebhook() const;
    void sendToTeams(const Uuid& id, std::function<void(Toast)> done);
    void sendToWebhook(const Uuid& id, std::function<void(Toast)> done);

private:
    Dependencies deps_;
};

} // namespace nembit
