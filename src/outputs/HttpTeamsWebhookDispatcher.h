#pragma once

#include "account/TeamsWebhookDispatcher.h"

#include <chrono>

namespace nembit {

class Clock;
class Executor;
class HttpClient;

// The Teams dispatcher over the app's HTTP client: checks the address, builds
// the card, posts it once and judges the reply. Posts run on `work`, several
// at a time; results come back on the main executor. The webhook address is a
// secret: only its host is ever logged.
class HttpTeamsWebhookDispatcher final : public TeamsWebhookDispatcher {
public:
    static constexpr std::chrono::seconds timeout{30};
    static constexpr std::size_t maxReplyBytes = 64 * 1024;

    HttpTeamsWebhookDispatcher(HttpClient& http, Executor& work, const Clock& clock);

    void deliver(const std::string& webhookURL, const std::string& title, const std::string& summary,
                 const std::vector<ActionItem>& actionItems, const std::string& sourceName,
                 Completion done) override;

private:
    HttpClient& http_;
    Executor& work_;
    const Clock& clock_;
};

} // namespace nembit
