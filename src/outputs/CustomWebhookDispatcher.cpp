/*
 * Turns one recording into a JSON object and posts it once to the user's webhook. The address
 * check and the building of the body happen on the caller's thread, the request runs on the work
 * executor, and the outcome goes back through the main executor. One dispatcher can be installed
 * as the shared one by a plain pointer, which has to be set before shared() is called.
 */
#include "outputs/CustomWebhookDispatcher.h"

#include "app/PlatformWording.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "base/Text.h"
#include "library/AudioRecordingSession.h"
#include "outputs/CustomWebhookError.h"
#include "outputs/JsonPost.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpUrl.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace nembit {

namespace {

// Not owned: the installer keeps the dispatcher alive for as long as shared() may hand it out.
CustomWebhookDispatcher* installed = nullptr;

double finite(double value) {
    // JSON has no NaN or infinity and the library would write null instead, so the whole send is
    // refused.
    if (!std::isfinite(value)) throw Error("A time in this recording is not a number, so it cannot be sent.");
    return value;
}

} // namespace

CustomWebhookError CustomWebhookError::httpError(int status) {
    return {Case::httpError, "Webhook returned HTTP " + std::to_string(status) + ".", status};
}

CustomWebhookError CustomWebhookError::invalidURL() {
    return {Case::invalidURL,
            "Add a valid HTTPS webhook URL (Zapier, Make, n8n or Slack) under " +
                std::string(PlatformWording::ownWebhookPath) + ".",
            0};
}

CustomWebhookDispatcher::CustomWebhookDispatcher(HttpClient& http, Executor& work) : http_(http), work_(work) {}

CustomWebhookDispatcher& CustomWebhookDispatcher::shared() {
    if (!installed) throw std::logic_error("No webhook dispatcher is installed.");
    return *installed;
}

void CustomWebhookDispatcher::installShared(CustomWebhookDispatcher* dispatcher) { installed = dispatcher; }

std::string CustomWebhookDispatcher::body(const AudioRecordingSession& r) {
    using Json = nlohmann::ordered_json;
    // An explicit array, because a default Json value is null and an empty list would then be sent
    // as null instead of [].
    Json actions = Json::array();
    for (const ActionItem& a : r.actionItems.value_or(std::vector<ActionItem>{}))
        actions.push_back({{"task", a.task},
                           {"assignee", a.assignee.value_or("")},
                           {"dueDate", a.dueDate.value_or("")},
                           {"isCompleted", a.isCompleted}});
    Json highlights = Json::array();
    for (const HighlightMoment& h : r.highlights.value_or(std::vector<HighlightMoment>{}))
        highlights.push_back({{"timestamp", finite(h.timestamp)}, {"note", h.note}});
    const Json object = {{"id", r.id.toString()},
                         {"title", r.title},
                         {"createdAt", iso8601::format(r.createdAt)},
                         {"durationSeconds", finite(r.duration)},
                         {"category", r.category},
                         {"summary", r.summary.value_or("")},
                         {"keyDecisions", r.keyDecisions.value_or(std::vector<std::string>{})},
                         {"actionItems", actions},
                         {"highlights", highlights},
                         {"userNotes", r.userNotes.value_or("")},
                         {"transcript", r.transcriptText.value_or("")}};
    // The -1 gives compact output on one line. The replace handler puts U+FFFD in place of invalid
    // UTF-8, where the default handler would throw and one bad byte in a transcript would stop the
    // send.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void CustomWebhookDispatcher::send(const AudioRecordingSession& recording, const std::string& webhookURL,
                                   Completion done) {
    // Early failures and the worker's result share this path, so the caller gets them on the same
    // executor.
    const auto finish = [done](std::exception_ptr error) {
        Executor::main().post([done, error] { done(error); });
    };
    const std::string address = text::trimmed(webhookURL);
    const auto url = HttpUrl::parse(address);
    if (!url || url->scheme != "https") return finish(std::make_exception_ptr(CustomWebhookError::invalidURL()));
    HttpRequest request;
    // The body is built before the job is queued, since `recording` is only a reference and may be
    // gone by the time the job runs. A time refused by finite() ends up in the catch below.
    try {
        // The reply is not read; the cap keeps a chatty receiver from filling memory.
        request = jsonPost(address, body(recording), timeout, 1024 * 1024);
    } catch (...) {
        return finish(std::current_exception());
    }
    // The job holds `this`, so the dispatcher and its HttpClient must outlive queued posts. The
    // host is captured separately so that the log line needs no part of the full address.
    work_.post([this, request = std::move(request), host = url->host, finish] {
        logLine("Webhook", "posting the notes to " + host);
        try {
            const HttpResponse reply = http_.send(request);
            // Thrown rather than passed to finish, so that a refused post is logged and reported
            // by the same catch as a failed connection.
            if (!reply.succeeded()) throw CustomWebhookError::httpError(reply.status);
            finish(nullptr);
        } catch (const std::exception& e) {
            logLine("Webhook", std::string("the notes were not posted: ") + e.what());
            finish(std::current_exception());
        }
    });
}

} // namespace nembit
