#pragma once

#include "platform/http/HttpRequest.h"
#include "support/LoopbackServer.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nembit::test {

class TestCertificates;

// A peer on 127.0.0.1 that answers each request from a script: this method
// and path get this status, these headers and this body. It keeps every
// request it was sent. An unscripted request gets 501 "unscripted".
class ScriptedHttpPeer {
public:
    struct Reply {
        Reply(int status = 200, HttpHeaders headers = {}, std::string body = {},
              std::string contentType = "application/json")
            : status(status), headers(std::move(headers)), body(std::move(body)), contentType(std::move(contentType)) {}

        int status = 200;
        HttpHeaders headers;
        std::string body;
        // Empty: the reply has no content type.
        std::string contentType = "application/json";
        // Sends the body cut short after this many bytes (a lost connection).
        std::optional<std::size_t> cutAfter;
        // Sends the body in chunks with no length announced.
        bool chunked = false;
    };
    struct Received {
        std::string method;
        std::string path;
        // The path with its query, as sent.
        std::string target;
        HttpHeaders headers;
        std::string body;
        std::optional<std::string> header(std::string_view name) const;
    };

    ScriptedHttpPeer();
    explicit ScriptedHttpPeer(const TestCertificates& certificates);

    // `path` is matched without its query.
    void answer(const std::string& method, const std::string& path, Reply reply);
    std::vector<Received> received() const;
    std::optional<Received> last() const;

    std::string baseUrl() const { return server_.baseUrl(); }
    HttpClient::Options clientOptions() const { return server_.clientOptions(); }

private:
    void install();

    LoopbackServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, Reply> script_;
    std::vector<Received> received_;
};

} // namespace nembit::test
