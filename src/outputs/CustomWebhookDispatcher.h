#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <string>

namespace nembit {

struct AudioRecordingSession;
class Executor;
class HttpClient;

// Posts one recording's notes as a plain JSON object to the user's own
// webhook (Zapier, Make, n8n and the like), once, over https. Posts run on
// `work`; results come back on the main executor. The address is a secret:
// only its host is ever logged.
class CustomWebhookDispatcher {
public:
    // No error means the receiver answered 2xx; the error's what() is the sentence to show.
    using Completion = std::function<void(std::exception_ptr error)>;
    static constexpr std::chrono::seconds timeout{20};

    CustomWebhookDispatcher(HttpClient& http, Executor& work);

    // The app's dispatcher, installed by the composition root; throws
    // std::logic_error when none is installed.
    static CustomWebhookDispatcher& shared();
    static void installShared(CustomWebhookDispatcher* dispatcher);

    // The eleven keys: a missing text is sent as "", a missing list as [].
    static std::string body(const AudioRecordingSession& recording);
    void send(const AudioRecordingSession& recording, const std::string& webhookURL, Completion done);

private:
    HttpClient& http_;
    Executor& work_;
};

} // namespace nembit
