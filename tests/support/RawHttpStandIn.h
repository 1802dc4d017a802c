#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nembit::test {

// A bare HTTP/1.1 peer on 127.0.0.1 that keeps each request's exact bytes,
// for bodies a library server would parse away (multipart). One request per
// connection; the reply closes it.
class RawHttpStandIn {
public:
    struct Request {
        std::string method;
        std::string target;
        // In arrival order, names as sent.
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // The first header of that name, ignoring case; empty when absent.
        std::string header(const std::string& name) const;
        std::size_t headerCount(const std::string& name) const;
    };
    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
    };
    using Handler = std::function<Reply(const Request&)>;

    explicit RawHttpStandIn(Handler handler);
    ~RawHttpStandIn();
    RawHttpStandIn(const RawHttpStandIn&) = delete;
    RawHttpStandIn& operator=(const RawHttpStandIn&) = delete;

    // "http://127.0.0.1:PORT"
    std::string baseUrl() const;
    std::vector<Request> requests() const;

private:
    void serve();
    void handle(int client);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    std::jthread thread_;
};

// A strict multipart/form-data reader: CR LF everywhere, each part opened by
// "--boundary", a Content-Disposition header with a quoted name (and
// filename), an optional Content-Type, and the closing "--boundary--" CR LF
// with nothing after it. Throws std::runtime_error on any deviation.
struct MultipartPart {
    std::string name;
    std::string fileName; // empty for a text field
    bool isFile = false;
    std::string contentType;
    std::string content;
};
std::vector<MultipartPart> parseMultipartStrictly(const std::string& body, const std::string& boundary);

} // namespace nembit::test
