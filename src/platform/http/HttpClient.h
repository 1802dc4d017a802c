#pragma once

#include "platform/http/HttpResponse.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

// The app's one HTTP client (libcurl). Blocking: run it on a background
// executor. Safe to use from several threads at once; connections are reused.
// Peers are verified over TLS; plain http is refused unless a test allows it
// for 127.0.0.1. A reply with any status is returned; failures that leave no
// reply throw HttpError. A quit cancels every transfer within a second.
class HttpClient {
public:
    struct Options {
        // Lets plain http reach 127.0.0.1, and nothing else; for local stand-ins.
        bool allowLoopbackHttp = false;
        // "HOST:PORT:127.0.0.1:PORT" entries sending an https peer to a local
        // stand-in; the target must be 127.0.0.1. Verification stays on.
        std::vector<std::string> connectTo;
        // The authorities to trust instead of the system's (a test CA).
        std::optional<std::filesystem::path> caFile;
        std::string userAgent = "Nembit";
    };

    HttpClient();
    explicit HttpClient(Options options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    static HttpClient& shared();

    HttpResponse send(const HttpRequest& request) const;
    const Options& options() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace nembit
