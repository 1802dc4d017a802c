/*
 * Sends JSON requests to one base address and turns the outcome into a ServiceReply or an
 * AccountError. A call goes from send through urlFor and baseURL to the HTTP client, and sendAsync
 * wraps that same path in a background task that reports on the main executor. Any valid HTTP
 * status, error or not, comes back as a reply; errorFromReply is the separate step that makes an
 * error from it.
 */
#include "account/NembitService.h"

#include "account/AccountError.h"
#include "app/AppSettings.h"
#include "base/Executor.h"
#include "base/Text.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpError.h"

#include <cctype>

namespace nembit {

namespace {

// "scheme://host...": a scheme of letters, digits, "+", "-", "." after a
// letter, then "//" and a host that is not empty.
bool hasSchemeAndHost(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    // Since compare is given only two characters, a shorter rest such as "https:/" simply fails to
    // match.
    if (url.compare(colon + 1, 2, "//") != 0) return false;
    const auto host = url.substr(colon + 3);
    if (host.empty() || host[0] == '/' || host[0] == '?' || host[0] == '#') return false;
    // Covers everything after the "//", path included, so a space or control character anywhere
    // there refuses the address.
    for (const char c : host) {
        if (std::isspace(static_cast<unsigned char>(c)) || std::iscntrl(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

} // namespace

// The address is not checked here; an unusable one shows up as an exception from baseURL at the
// first request.
NembitService::NembitService(std::string baseAddress, const HttpClient& http, Executor& background)
    : baseAddress_(std::move(baseAddress)), http_(http), background_(background) {}

NembitService& NembitService::shared() {
    static NembitService service(std::string(AppSettings::apiHost), HttpClient::shared(), Executor::background());
    return service;
}

std::string NembitService::baseURL() const {
    std::string base = baseAddress_;
    if (!base.empty() && base.back() == '/') base.pop_back();
    if (!hasSchemeAndHost(base)) throw AccountError::noHost();
    return base;
}

std::string NembitService::urlFor(const std::string& path) const {
    std::string url = baseURL();
    if (url.back() != '/') url += '/';
    std::size_t start = 0;
    while (start < path.size() && path[start] == '/') ++start;
    return url + path.substr(start);
}

ServiceReply NembitService::send(const ServiceRequest& request) const {
    HttpRequest http;
    http.method = request.method;
    http.url = urlFor(request.path);
    if (request.body) {
        http.body = json::dump(*request.body);
        http.headers.emplace_back("Content-Type", "application/json");
    }
    if (request.bearerToken) http.headers.emplace_back("Authorization", "Bearer " + *request.bearerToken);
    http.totalTimeout = request.timeout;
    // Connecting may take at most 15 seconds and never longer than the whole request: a timeout of
    // 60 s gives 15 s, one of 5 s gives 5 s.
    http.connectTimeout = std::min<std::chrono::milliseconds>(request.timeout, std::chrono::seconds(15));
    http.maxReplyBytes = request.maxReplyBytes;

    HttpResponse response;
    try {
        response = http_.send(http);
    } catch (const Error& error) {
        throw AccountError::transport(error.sentence());
    } catch (const std::exception&) {
        throw AccountError::transport(HttpError::sentence(HttpErrorKind::invalidRequest));
    }
    // A status without three digits, such as 0, is not an HTTP answer.
    if (response.status < 100 || response.status > 999) throw AccountError::invalidResponse();

    ServiceReply reply;
    reply.status = response.status;
    try {
        auto parsed = json::parse(response.body);
        // Only an object is kept. An array or a bare value leaves the body at its default, as text
        // that is not JSON does.
        if (parsed.is_object()) reply.body = std::move(parsed);
    } catch (const std::exception&) {
        // Not JSON: the status alone decides.
    }
    return reply;
}

void NembitService::sendAsync(ServiceRequest request, Completion done) const {
    // A copy of the convention travels with the task, so it may outlive this object.
    background_.post([service = *this, request = std::move(request), done = std::move(done)]() mutable {
        // Exactly one of reply and failure is set when done runs. Catching everything also carries
        // a bad base address to the caller instead of letting it escape the background task.
        std::optional<ServiceReply> reply;
        std::exception_ptr failure;
        try {
            reply = service.send(request);
        } catch (...) {
            failure = std::current_exception();
        }
        Executor::main().post([done = std::move(done), reply = std::move(reply), failure]() mutable {
            done(std::move(reply), failure);
        });
    });
}

// A missing key, a null and a value of another type all give none, so callers need no type checks.
std::optional<std::string> NembitService::textIn(const json::Json& body, const char* key) {
    if (!body.is_object()) return std::nullopt;
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The order matters: a lock is reported even if the body also asks for a second factor, and both
// come before the general message.
AccountError NembitService::errorFromReply(int status, const json::Json& body) {
    if (status == 423) return AccountError::locked(textIn(body, "lockedUntil"));
    if (body.is_object()) {
        const auto mfa = body.find("mfaRequired");
        if (mfa != body.end() && mfa->is_boolean() && mfa->get<bool>()) return AccountError::mfaRequired();
    }
    auto message = textIn(body, "error");
    // Without a text under "error", status 500 gives "Request failed (HTTP 500)".
    if (!message) message = "Request failed (HTTP " + std::to_string(status) + ")";
    return AccountError::server(status, text::withoutControls(*message));
}

} // namespace nembit
