/*
 * Serves HTTP on a loopback socket without an HTTP library, so a test sees header names, their
 * order and their repeats as they were sent. One thread takes a connection at a time, reads one
 * request, asks handler_ for the reply, records the request, answers and closes. The recorded
 * requests are shared with the test's thread under mutex_, while handler_ runs on the serving
 * thread with no lock held. The multipart parser stands apart: it takes a finished body and throws
 * where the form differs from the one it accepts.
 */
#include "support/RawHttpStandIn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nembit::test {

// Names match in any case and the first match wins. A missing header and an empty one both give an
// empty string; headerCount tells them apart.
std::string RawHttpStandIn::Request::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (::strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    return {};
}

std::size_t RawHttpStandIn::Request::headerCount(const std::string& name) const {
    std::size_t count = 0;
    for (const auto& [n, v] : headers)
        if (::strcasecmp(n.c_str(), name.c_str()) == 0) ++count;
    return count;
}

RawHttpStandIn::RawHttpStandIn(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the system picks a free one, which getsockname reads back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0)
        throw std::runtime_error("the stand-in could not listen on 127.0.0.1");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Listening has begun by now, so a client may connect as soon as the constructor returns and
    // waits in the queue.
    thread_ = std::jthread([this](std::stop_token stop) {
        while (!stop.stop_requested()) {
            pollfd p{listener_, POLLIN, 0};
            // Waits 50 ms at a time so that a stop request is noticed; a plain accept would block
            // until the next client.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) handle(client);
        }
    });
}

// Joins before closing, since the thread still polls the listener. A stop is seen only between
// connections, so this waits for one in progress.
RawHttpStandIn::~RawHttpStandIn() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

std::string RawHttpStandIn::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RawHttpStandIn::Request> RawHttpStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void RawHttpStandIn::handle(int client) {
    std::string data;
    char buffer[65536];
    // Adds whatever arrives next; false after 10 s of silence, a closed connection or an error.
    // The limit is for each read, not the whole request.
    auto fill = [&] {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return false;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(n));
        return true;
    };
    std::size_t headEnd;
    // Searches all the data again after each read, as the blank line may be split between two. A
    // client that leaves before it gets no reply and is not recorded.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
        if (!fill()) return (void)::close(client);
    Request request;
    std::string head = data.substr(0, headEnd);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // The target lies between the first and last space: in "GET /a HTTP/1.1" they are at 3 and 6,
    // which gives the two characters "/a".
    const auto space1 = requestLine.find(' '), space2 = requestLine.rfind(' ');
    request.method = requestLine.substr(0, space1);
    request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
    // lineEnd is the break before the next header. The head was cut before its blank line, so the
    // last header has no break after it and ends the loop.
    while (lineEnd != std::string::npos && lineEnd < head.size()) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        request.headers.emplace_back(line.substr(0, colon), value);
    }
    // The leading zero turns a missing header into 0 and leaves a number as it is: "012" reads as
    // 12.
    const std::size_t length = std::stoull("0" + request.header("Content-Length"));
    // What was read past the head is already the start of the body.
    data.erase(0, headEnd + 4);
    while (data.size() < length)
        if (!fill()) break;
    request.body = data.substr(0, length);
    const Reply reply = handler_(request);
    {
        // Recorded after the handler returns but before the reply is sent, so a client that has
        // its reply finds the request in requests().
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " Reply\r\nContent-Type: " +
                           reply.contentType + "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                           "\r\nConnection: close\r\n\r\n" + reply.body;
    std::size_t sent = 0;
    while (sent < response.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a client that
        // has gone an error here rather than a SIGPIPE that ends the test program.
        const ssize_t n = ::send(client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::close(client);
}

std::vector<MultipartPart> parseMultipartStrictly(const std::string& body, const std::string& boundary) {
    auto fail = [](const std::string& why) -> std::runtime_error { return std::runtime_error("multipart: " + why); };
    const std::string opener = "--" + boundary + "\r\n";
    // The line break before the dashes belongs to the boundary, not the content: with boundary
    // "b", "hi\r\n--b" ends a part whose content is "hi".
    const std::string separator = "\r\n--" + boundary;
    std::vector<MultipartPart> parts;
    if (body.compare(0, opener.size(), opener) != 0) throw fail("does not open with the boundary");
    std::size_t at = opener.size();
    while (true) {
        MultipartPart part;
        const std::size_t headEnd = body.find("\r\n\r\n", at);
        if (headEnd == std::string::npos) throw fail("a part has no blank line");
        std::string head = body.substr(at, headEnd - at);
        std::size_t lineStart = 0;
        bool disposition = false;
        // With <=, an empty head still yields one empty line, which is refused as unexpected.
        while (lineStart <= head.size()) {
            std::size_t lineEnd = head.find("\r\n", lineStart);
            if (lineEnd == std::string::npos) lineEnd = head.size();
            const std::string line = head.substr(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 2;
            // The lines were split at "\r\n", so either character left over stands alone.
            if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos)
                throw fail("a bare line break in a header");
            const std::string dispositionLead = "Content-Disposition: form-data; name=\"";
            if (line.rfind(dispositionLead, 0) == 0) {
                if (disposition) throw fail("two dispositions");
                disposition = true;
                std::size_t close = line.find('"', dispositionLead.size());
                if (close == std::string::npos) throw fail("unclosed name");
                part.name = line.substr(dispositionLead.size(), close - dispositionLead.size());
                std::string rest = line.substr(close + 1);
                const std::string fileLead = "; filename=\"";
                if (!rest.empty()) {
                    // The lead is 12 characters and ends in a quote, so the size check keeps that
                    // quote from passing as the closing one too. `; filename="a"` has 14 and gives
                    // 14 - 12 - 1 = 1 character, "a".
                    if (rest.rfind(fileLead, 0) != 0 || rest.back() != '"' || rest.size() < fileLead.size() + 1)
                        throw fail("unexpected disposition parameters: " + rest);
                    part.fileName = rest.substr(fileLead.size(), rest.size() - fileLead.size() - 1);
                    if (part.fileName.find('"') != std::string::npos) throw fail("a quote inside the file name");
                    // Set apart from the name, since `filename=""` is a file with an empty name.
                    part.isFile = true;
                }
            } else if (line.rfind("Content-Type: ", 0) == 0) {
                part.contentType = line.substr(14);
            } else {
                throw fail("unexpected header line: " + line);
            }
        }
        if (!disposition) throw fail("a part without a disposition");
        const std::size_t contentStart = headEnd + 4;
        const std::size_t contentEnd = body.find(separator, contentStart);
        if (contentEnd == std::string::npos) throw fail("a part is never closed");
        part.content = body.substr(contentStart, contentEnd - contentStart);
        parts.push_back(std::move(part));
        at = contentEnd + separator.size();
        // After a boundary come either two dashes and a line break, which must end the body, or a
        // line break alone, which opens the next part.
        if (body.compare(at, 4, "--\r\n") == 0) {
            if (at + 4 != body.size()) throw fail("bytes after the closing boundary");
            return parts;
        }
        if (body.compare(at, 2, "\r\n") != 0) throw fail("the boundary is not followed by a line break");
        at += 2;
    }
}

} // namespace nembit::test
