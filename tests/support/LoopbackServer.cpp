#include "support/LoopbackServer.h"

#include "support/TestCertificates.h"

#include <stdexcept>

namespace nembit::test {

namespace {
// Past what a client of the app keeps open at once: its idle connections and
// one request under way for each background thread.
constexpr std::size_t kWorkers = 32;
} // namespace

LoopbackServer::LoopbackServer() : server_(std::make_unique<httplib::Server>()) { start(); }

LoopbackServer::LoopbackServer(const TestCertificates& certificates)
    : server_(std::make_unique<httplib::SSLServer>(certificates.certificateFile().c_str(),
                                                   certificates.keyFile().c_str())),
      hostNames_(certificates.hostNames()),
      caFile_(certificates.caFile()) {
    if (!server_->is_valid()) throw std::runtime_error("the TLS stand-in could not load its certificate");
    start();
}

void LoopbackServer::start() {
    // A reply's head and body go out in two writes; without this each small
    // reply waits for the client's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    // Each kept-alive connection holds a worker until it idles out (seconds):
    // a client that keeps a pool of them open would otherwise leave another
    // client's new connection waiting for one.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the stand-in could not bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only ends a loop that has begun.
    while (!server_->is_running()) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::baseUrl() const {
    if (!hostNames_.empty()) return "https://" + hostNames_.front();
    return "http://127.0.0.1:" + std::to_string(port_);
}

HttpClient::Options LoopbackServer::clientOptions() const {
    HttpClient::Options options;
    if (hostNames_.empty()) {
        options.allowLoopbackHttp = true;
        return options;
    }
    options.caFile = caFile_;
    for (const auto& host : hostNames_) options.connectTo.push_back(host + ":443:127.0.0.1:" + std::to_string(port_));
    return options;
}

} // namespace nembit::test
