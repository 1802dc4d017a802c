#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nembit {

class HttpCancelToken;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Bytes moved so far; a total is 0 while unknown.
struct HttpProgress {
    std::int64_t sentBytes = 0;
    std::int64_t sendTotal = 0;
    std::int64_t receivedBytes = 0;
    std::int64_t receiveTotal = 0;
};

enum class HttpRedirects {
    none,     // a 3xx is handed back as it is
    sameHost, // followed while it stays on the same scheme, host and port
    anyHost,  // followed anywhere over https
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;

    // The body: either these bytes or the contents of bodyFile, streamed.
    std::string body;
    std::optional<std::filesystem::path> bodyFile;

    // A 2xx reply's body is streamed into this file (created 0600) instead of
    // memory; the file is removed when the transfer fails. Other replies stay
    // in memory so the caller can read the peer's error.
    std::optional<std::filesystem::path> replyFile;

    std::chrono::milliseconds connectTimeout{std::chrono::seconds(15)};
    // The whole exchange; zero means no limit (long downloads rely on stallTimeout).
    std::chrono::milliseconds totalTimeout{std::chrono::seconds(60)};
    // Gives up when no byte moves for this long; zero means never.
    std::chrono::seconds stallTimeout{0};
    // The largest reply body accepted; the transfer stops at the first byte past it.
    std::size_t maxReplyBytes = 16 * 1024 * 1024;
    // With a replyFile, the largest body of a reply that is not 2xx: that one
    // is kept in memory for the caller to read, so it gets a cap of its own.
    std::size_t maxErrorReplyBytes = 1024 * 1024;

    HttpRedirects redirects = HttpRedirects::sameHost;
    std::shared_ptr<HttpCancelToken> cancel;
    // Called on the transfer's thread, often; keep it cheap.
    std::function<void(const HttpProgress&)> onProgress;
};

} // namespace nembit
