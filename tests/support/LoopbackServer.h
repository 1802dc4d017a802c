#pragma once

#include "platform/http/HttpClient.h"

#include <httplib.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace nembit::test {

class TestCertificates;

// A cpp-httplib server on 127.0.0.1 and an ephemeral port, standing in for a
// peer. Register handlers on server() before sending requests. Over TLS it
// answers for the certificates' host names, reached through clientOptions().
class LoopbackServer {
public:
    LoopbackServer();
    explicit LoopbackServer(const TestCertificates& certificates);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *server_; }
    int port() const { return port_; }
    // "http://127.0.0.1:PORT", or "https://HOST" for the first certificate host.
    std::string baseUrl() const;
    // An HttpClient configured to reach this stand-in and nothing else.
    HttpClient::Options clientOptions() const;

private:
    void start();

    std::unique_ptr<httplib::Server> server_;
    std::vector<std::string> hostNames_;
    std::string caFile_;
    int port_ = 0;
    std::thread thread_;
};

} // namespace nembit::test
