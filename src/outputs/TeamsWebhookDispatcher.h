#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace nembit {

struct ActionItem;

// Posts a recording's notes to a Microsoft Teams channel as a card, one post
// at a time.
class TeamsWebhookDispatcher {
public:
    // No error means delivered; the error's what() is the sentence to show.
    using Completion = std::function<void(std::exception_ptr error)>;

    virtual ~TeamsWebhookDispatcher() = default;
    // Refuses an address that is not https on Microsoft's webhook or workflow
    // hosts. `done` runs on the main thread.
    virtual void sendCard(const std::string& webhookURL, const std::string& title, const std::string& summary,
                          const std::vector<ActionItem>& actionItems, const std::string& sourceName,
                          Completion done) = 0;
};

} // namespace nembit
