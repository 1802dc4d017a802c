/*
 * Answers webhook posts and records their bodies under a mutex, because the server handles
 * requests on threads other than the test's.
 */
#include "support/TeamsStandIn.h"

namespace nembit::test {

TeamsStandIn::TeamsStandIn() {
    peer_.server().Post("/webhookb2/abc", [this](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(mutex_);
        bodies_.push_back(in.body);
        out.set_content("1", "text/plain");
    });
}

std::vector<std::string> TeamsStandIn::bodies() const {
    std::lock_guard lock(mutex_);
    return bodies_;
}

} // namespace nembit::test
