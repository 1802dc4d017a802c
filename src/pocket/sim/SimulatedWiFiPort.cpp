/*
 * Runs a loopback TCP server whose faults are picked by a mode. The constructor binds a port and
 * then either closes it, fills its backlog, or starts one background thread. That thread takes one
 * client at a time: it accepts, waits until serve() hands over bytes, streams them and closes the
 * connection. The waiting flag, the pending bytes and the accept count are shared with callers
 * under mutex_, while the sockets are set up before the thread starts and closed after it has
 * ended.
 */
#include "pocket/sim/SimulatedWiFiPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace nembit {

namespace {

int loopbackSocket(sockaddr_in& address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("no socket");
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The zeroed address leaves the port at 0, so the kernel picks a free one; getsockname then
    // writes that port back for the constructor to read.
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("no bind");
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return fd;
}

// Whether the peer has closed (or reset) the connection.
bool peerClosed(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char byte;
    // A closed peer reads as 0 and a reset one as an error. Peeking leaves real bytes in the
    // buffer.
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

} // namespace

SimulatedWiFiPort::SimulatedWiFiPort(SimulatedWiFiPortOptions options) : options_(std::move(options)) {
    sockaddr_in address{};
    listener_ = loopbackSocket(address);
    port_ = ntohs(address.sin_port);
    using Mode = SimulatedWiFiPortOptions::Mode;
    if (options_.mode == Mode::refuse) {
        // The port was free a moment ago and nothing listens on it now.
        ::close(listener_);
        // Keeps the destructor from closing the descriptor again and makes hasClient() answer
        // false.
        listener_ = -1;
        return;
    }
    if (options_.mode == Mode::neverAccepts) {
        // One connection fills the backlog; later handshakes go unanswered.
        ::listen(listener_, 0);
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return;
    }
    ::listen(listener_, 4);
    thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

// The thread is joined before the listener closes, so run() never polls a closed or reused
// descriptor.
SimulatedWiFiPort::~SimulatedWiFiPort() {
    if (thread_.joinable()) {
        thread_.request_stop();
        cv_.notify_all();
        thread_.join();
    }
    if (filler_ >= 0) ::close(filler_);
    if (listener_ >= 0) ::close(listener_);
}

bool SimulatedWiFiPort::hasClient() const {
    {
        std::lock_guard lock(mutex_);
        if (clientWaiting_) return true;
    }
    // Under neverAccepts the port's own filler connection makes the listener readable, which would
    // pass for a client.
    if (listener_ < 0 || filler_ >= 0) return false;
    // Connected, though not accepted yet.
    pollfd p{listener_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

int SimulatedWiFiPort::connectionsAccepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

// Bytes may arrive before the accept and wait in pending_; a second call before they are taken
// replaces them.
void SimulatedWiFiPort::serve(std::string bytes, std::optional<std::size_t> stallAfter) {
    {
        std::lock_guard lock(mutex_);
        pending_ = Served{std::move(bytes), stallAfter};
    }
    cv_.notify_all();
}

void SimulatedWiFiPort::run(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        pollfd p{listener_, POLLIN, 0};
        // The 20 ms limit bounds how long a stop request goes unseen while no one connects.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::optional<Served> bytes;
        {
            std::unique_lock lock(mutex_);
            ++accepted_;
            clientWaiting_ = true;
            // Bytes handed over before this accept were asked for by this
            // client (it counted as waiting once connected): they stay.
            // Waits for the recording, or for the client to give up.
            while (!stop.stop_requested() && !pending_) {
                // Waiting releases the lock so serve() can store bytes; waking every 10 ms lets
                // the loop notice a client that left.
                cv_.wait_for(lock, std::chrono::milliseconds(10));
                if (peerClosed(client)) break;
            }
            // Emptying pending_ here keeps the next client from getting the same recording.
            bytes = std::exchange(pending_, std::nullopt);
            clientWaiting_ = false;
        }
        if (bytes && options_.mode == SimulatedWiFiPortOptions::Mode::serve) stream(client, *bytes, stop);
        // A silent card holds the connection until the client leaves.
        while (!stop.stop_requested() && options_.mode == SimulatedWiFiPortOptions::Mode::silent && !peerClosed(client))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(client);
    }
}

void SimulatedWiFiPort::stream(int client, const Served& served, const std::stop_token& stop) {
    std::string bytes = served.bytes + options_.extra;
    std::size_t end = bytes.size();
    if (options_.closeAfter) end = std::min(end, *options_.closeAfter);
    // A stall given with the recording wins over the one in the options. With 1000 bytes and a
    // stall of 400, 400 go out and the connection then stays open.
    const std::optional<std::size_t> stall = served.stallAfter ? served.stallAfter : options_.stallAfter;
    if (stall) end = std::min(end, *stall);
    std::size_t sent = 0;
    while (sent < end && !stop.stop_requested()) {
        // send may take fewer bytes than offered, so sent grows by what it took. MSG_NOSIGNAL
        // turns a vanished client into an error return instead of a signal that ends the process.
        const auto n = ::send(client, bytes.data() + sent, std::min(options_.chunk, end - sent), MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
    if (stall)
        while (!stop.stop_requested() && !peerClosed(client)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace nembit
