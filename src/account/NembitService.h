#pragma once

#include "base/Json.h"

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace nembit {

class AccountError;
class Executor;
class HttpClient;

// One request to the Nembit service, as every client of it forms them.
struct ServiceRequest {
    std::string method = "GET";
    // Without a leading slash: "auth/login", "usage", "recordings/<id>".
    std::string path;
    // Sent compact with "Content-Type: application/json"; none sends no body.
    std::optional<json::Json> body;
    // Sent as "Authorization: Bearer ..." when present.
    std::optional<std::string> bearerToken;
    std::chrono::seconds timeout{60};
    std::size_t maxReplyBytes = 4 * 1024 * 1024;
};

// The service's answer: the status, and the body when it is a JSON object
// (an empty object otherwise). The status is the caller's to judge.
struct ServiceReply {
    int status = 0;
    json::Json body = json::Json::object();
};

// The request convention of the Nembit service, shared by every client of it
// (account, usage, archive, share links, sync, managed AI and transcription).
// Immutable once built, so safe from any thread.
class NembitService {
public:
    using Completion = std::function<void(std::optional<ServiceReply>, std::exception_ptr)>;

    // `baseAddress` is the service's address without a path; tests give a
    // stand-in on 127.0.0.1. `background` runs the blocking transfers.
    NembitService(std::string baseAddress, const HttpClient& http, Executor& background);

    // The production address over the app's HTTP client.
    static NembitService& shared();

    // The address with one trailing "/" dropped; throws AccountError::noHost
    // when it is empty or has no scheme and host.
    std::string baseURL() const;
    // The full address of an endpoint path.
    std::string urlFor(const std::string& path) const;

    // Blocking: sends the request and waits for the whole reply. Throws
    // AccountError (noHost, transport, invalidResponse) when no reply arrived,
    // and a json::EncodeError when the body cannot be written.
    ServiceReply send(const ServiceRequest& request) const;
    // The same on the background executor; `done` runs on the main executor
    // with the reply or the failure.
    void sendAsync(ServiceRequest request, Completion done) const;

    // The AccountError a refusal stands for: 423 is `locked` (with
    // "lockedUntil"), "mfaRequired": true is `mfaRequired`, anything else
    // `server` with the body's "error" text or "Request failed (HTTP n)".
    static AccountError errorFromReply(int status, const json::Json& body);
    // The body's text under `key`, when it is text.
    static std::optional<std::string> textIn(const json::Json& body, const char* key);

private:
    std::string baseAddress_;
    const HttpClient& http_;
    Executor& background_;
};

} // namespace nembit
