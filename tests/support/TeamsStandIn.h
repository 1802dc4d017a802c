#pragma once

#include "support/LoopbackServer.h"
#include "support/TestCertificates.h"

#include <mutex>
#include <string>
#include <vector>

namespace nembit::test {

// A Teams incoming webhook on 127.0.0.1 behind "example.webhook.office.com"
// (https, a test authority): keeps each posted body and confirms with "1".
class TeamsStandIn {
public:
    TeamsStandIn();

    // The webhook address the app would hold.
    static std::string url() { return "https://example.webhook.office.com/webhookb2/abc"; }
    HttpClient::Options clientOptions() const { return peer_.clientOptions(); }
    std::vector<std::string> bodies() const;

private:
    TestCertificates certificates_{{"example.webhook.office.com"}};
    LoopbackServer peer_{certificates_};
    mutable std::mutex mutex_;
    std::vector<std::string> bodies_;
};

} // namespace nembit::test
