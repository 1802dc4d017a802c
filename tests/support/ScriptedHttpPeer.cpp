/*
 * Answers every GET, POST, PUT, DELETE and PATCH through one handler that records the request,
 * then looks up its reply by method and path. The script and the record share one mutex, because
 * httplib runs handlers on its own threads while the test calls in from another. A request that
 * arrives before its reply is scripted gets the 501, yet is still recorded.
 */
#include "support/ScriptedHttpPeer.h"

#include "support/TestCertificates.h"

#include <strings.h>

#include <algorithm>
#include <memory>

namespace nembit::test {

std::optional<std::string> ScriptedHttpPeer::Received::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // Sizes are compared first because strncasecmp alone would let a longer key match on its
        // prefix.
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    }
    return std::nullopt;
}

ScriptedHttpPeer::ScriptedHttpPeer() { install(); }

ScriptedHttpPeer::ScriptedHttpPeer(const TestCertificates& certificates) : server_(certificates) { install(); }

void ScriptedHttpPeer::install() {
    const auto handler = [this](const httplib::Request& in, httplib::Response& out) {
        Received request{in.method, in.path, in.target, {}, in.body};
        for (const auto& [name, value] : in.headers) request.headers.emplace_back(name, value);
        std::optional<Reply> reply;
        {
            std::lock_guard lock(mutex_);
            received_.push_back(std::move(request));
            // The reply is copied out under the lock, so it is sent without holding the mutex and
            // a later answer() cannot change it midway.
            if (const auto it = script_.find(in.method + " " + in.path); it != script_.end()) reply = it->second;
        }
        if (!reply) {
            out.status = 501;
            out.set_content("unscripted", "text/plain");
            return;
        }
        out.status = reply->status;
        for (const auto& [name, value] : reply->headers) out.set_header(name, value);
        if (reply->cutAfter) {
            const std::string sent = reply->body.substr(0, *reply->cutAfter);
            // The full size is announced but only the prefix is sent, and returning false makes
            // httplib drop the connection: "abcdef" cut after 2 announces 6 bytes and sends "ab".
            // This takes precedence over `chunked`.
            out.set_content_provider(reply->body.size(), reply->contentType,
                                     [sent](size_t, size_t, httplib::DataSink& sink) {
                                         sink.write(sent.data(), sent.size());
                                         return false;
                                     });
        } else if (reply->chunked) {
            // Shared, since httplib calls the provider after this handler and its local reply are
            // gone.
            auto body = std::make_shared<std::string>(reply->body);
            out.set_chunked_content_provider(reply->contentType, [body](size_t offset, httplib::DataSink& sink) {
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                return sink.write(body->data() + offset, std::min<size_t>(64 * 1024, body->size() - offset));
            });
        } else if (reply->contentType.empty()) {
            // Set directly, as set_content would add a Content-Type header.
            out.body = reply->body;
        } else if (!reply->body.empty()) {
            out.set_content(reply->body, reply->contentType);
        }
    };
    auto& server = server_.server();
    server.Get(".*", handler);
    server.Post(".*", handler);
    server.Put(".*", handler);
    server.Delete(".*", handler);
    server.Patch(".*", handler);
}

void ScriptedHttpPeer::answer(const std::string& method, const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    script_[method + " " + path] = std::move(reply);
}

std::vector<ScriptedHttpPeer::Received> ScriptedHttpPeer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::optional<ScriptedHttpPeer::Received> ScriptedHttpPeer::last() const {
    std::lock_guard lock(mutex_);
    if (received_.empty()) return std::nullopt;
    return received_.back();
}

} // namespace nembit::test
