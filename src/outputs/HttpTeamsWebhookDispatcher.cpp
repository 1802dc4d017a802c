/*
 * Turns one set of notes into a Teams card, posts it to a webhook and reports the result. The
 * address checks and the building of the request run on the calling thread, so a bad address fails
 * before any work is queued. The send and the judging of the reply run on the work executor, where
 * a thrown error stands for a failed delivery. Early failures and worker results leave through the
 * same callback, posted to the main executor.
 */
#include "outputs/HttpTeamsWebhookDispatcher.h"

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/LocalDateText.h"
#include "base/Log.h"
#include "base/Text.h"
#include "outputs/JsonPost.h"
#include "outputs/TeamsDelivery.h"
#include "outputs/TeamsDispatchError.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpUrl.h"

namespace nembit {

namespace {

// Returns only when the outcome is delivered and throws otherwise, so the caller has no result to
// test. Status 0 stands for no reply and is handled before the body is read.
void judge(const HttpResponse& reply, const std::string& host) {
    if (reply.status == 0)
        throw TeamsDispatchError::deliveryFailed("No HTTP response from " + (host.empty() ? "the webhook host" : host));
    const TeamsDelivery::Outcome outcome = TeamsDelivery::outcome(reply.status, reply.body);
    switch (outcome.kind) {
        case TeamsDelivery::Outcome::Kind::delivered: return;
        // With status 404 and excerpt "gone" the text is "HTTP 404: gone"; an empty excerpt drops
        // the colon too.
        case TeamsDelivery::Outcome::Kind::failed:
            throw TeamsDispatchError::deliveryFailed("HTTP " + std::to_string(outcome.status) +
                                                     (outcome.excerpt.empty() ? "" : ": " + outcome.excerpt));
        case TeamsDelivery::Outcome::Kind::unconfirmed: {
            std::string detail = (host.empty() ? std::string("The host") : host) + " answered HTTP " +
                                 std::to_string(outcome.status);
            if (outcome.excerpt == TeamsDelivery::emptyBody)
                detail += " with an empty body, which Microsoft returns for a webhook path that no longer exists. "
                          "Re-copy the full webhook URL from the Teams channel.";
            else
                detail += " without confirming delivery: " + outcome.excerpt;
            throw TeamsDispatchError::notConfirmed(detail);
        }
    }
}

} // namespace

HttpTeamsWebhookDispatcher::HttpTeamsWebhookDispatcher(HttpClient& http, Executor& work, const Clock& clock)
    : http_(http), work_(work), clock_(clock) {}

void HttpTeamsWebhookDispatcher::deliver(const std::string& webhookURL, const std::string& title,
                                         const std::string& summary, const std::vector<ActionItem>& actionItems,
                                         const std::string& sourceName, Completion done) {
    const auto finish = [done](std::exception_ptr error) {
        Executor::main().post([done, error] { done(error); });
    };
    const std::string address = text::trimmed(webhookURL);
    const auto url = HttpUrl::parse(address);
    // The test for a missing url must come before the scheme is read, and the host error below
    // relies on it too.
    if (address.empty() || !url || url->scheme != "https")
        return finish(std::make_exception_ptr(TeamsDispatchError::invalidWebhookUrl()));
    if (!TeamsDelivery::isMicrosoftWebhookURL(address))
        return finish(std::make_exception_ptr(TeamsDispatchError::hostNotMicrosoft(url->host)));

    // Built before the return, while the references passed in are still valid; the worker gets
    // only the finished request and the host.
    HttpRequest request;
    try {
        request = jsonPost(address,
                           TeamsDelivery::card(title, summary, actionItems, sourceName, localDateTimeText(clock_.now())),
                           timeout, maxReplyBytes);
    } catch (...) {
        return finish(std::current_exception());
    }
    const std::string host = url->host;
    // The task holds this, so the dispatcher must outlive posts that are still queued.
    work_.post([this, request = std::move(request), host, finish] {
        logLine("Teams", "sending the notes to " + host);
        try {
            const HttpResponse reply = http_.send(request);
            judge(reply, host);
            logLine("Teams", "the notes were delivered");
            finish(nullptr);
        } catch (const std::exception& e) {
            logLine("Teams", std::string("the notes were not delivered: ") + e.what());
            finish(std::current_exception());
        }
    });
}

} // namespace nembit
