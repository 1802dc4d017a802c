#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace nembit {

struct ActionItem;
struct AudioRecordingSession;

// Posts a recording's notes to a Microsoft Teams channel as an Adaptive Card.
class TeamsWebhookDispatcher {
public:
    // No error means Teams confirmed the delivery; the error's what() is the
    // sentence to show.
    using Completion = std::function<void(std::exception_ptr error)>;

    virtual ~TeamsWebhookDispatcher() = default;

    // The app's dispatcher, installed by the composition root; throws
    // std::logic_error when none is installed.
    static TeamsWebhookDispatcher& shared();
    static void installShared(TeamsWebhookDispatcher* dispatcher);

    // Refuses an address that is not https on Microsoft's webhook or workflow
    // hosts before sending anything. The address may carry white space around
    // it. `done` runs on the main thread.
    virtual void deliver(const std::string& webhookURL, const std::string& title, const std::string& summary,
                         const std::vector<ActionItem>& actionItems, const std::string& sourceName,
                         Completion done) = 0;
    // The recording's title, summary, to-dos and source.
    void send(const AudioRecordingSession& recording, const std::string& webhookURL, Completion done);
};

} // namespace nembit
