/*
 * Connects to the card over IPv4 TCP and copies its byte stream into memory or a file. The socket
 * is non-blocking, and connecting, reading and the pause between attempts go through one wait
 * routine, which polls the socket beside an eventfd that a clock timer or a stop can ring. The
 * descriptor is shared state: closing it sets it to -1, and reads refuse to start on that value. A
 * connection must therefore be made before a read, and after a time-out or a stop it must be made
 * again.
 */
#include "pocket/transfer/PocketWiFiSocket.h"

#include "base/Clock.h"
#include "base/Error.h"
#include "base/QuitStop.h"
#include "pocket/link/PocketTransferError.h"
#include "pocket/transfer/WiFiTransferError.h"
#include "transcription/OneShotGate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace nembit {

namespace fs = std::filesystem;

namespace {

// The eventfd a timer writes to; shared with the timer, so a late one never
// writes into a descriptor that was closed and reused.
struct WakeFd {
    // The counter starts at 0, so a poll sees nothing until somebody writes. Without EFD_NONBLOCK
    // a read also blocks until then, which wait() relies on.
    int fd = ::eventfd(0, EFD_CLOEXEC);
    ~WakeFd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string errnoText(int error) { return std::strerror(error); }

std::string endpointText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// Finds the interface that holds a local address by comparing the raw network-order values. It
// gives "?" when the list cannot be read or nothing matches, since the name only goes into the
// trace.
std::string interfaceOf(const in_addr& address) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return "?";
    std::string name = "?";
    for (auto* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == address.s_addr) {
            name = entry->ifa_name;
            break;
        }
    }
    ::freeifaddrs(list);
    return name;
}

Error connectionFailure(int error) { return Error("The connection to the card's Wi-Fi failed: " + errnoText(error) + "."); }

} // namespace

// Takes the first IPv4 entry that is both up and running and has a "wireless" folder under its
// name in interfacesFolder. An interface without an IPv4 address is passed over.
std::optional<std::pair<std::string, std::string>> upWirelessInterface(const fs::path& interfacesFolder) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::optional<std::pair<std::string, std::string>> found;
    for (auto* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (!(entry->ifa_flags & IFF_UP) || !(entry->ifa_flags & IFF_RUNNING)) continue;
        // With an error code passed in, a failed lookup counts as not wireless instead of throwing
        // past freeifaddrs.
        std::error_code ec;
        if (!fs::exists(interfacesFolder / entry->ifa_name / "wireless", ec)) continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        found = std::make_pair(std::string(entry->ifa_name), std::string(text));
    }
    ::freeifaddrs(list);
    return found;
}

PocketWiFiSocket::PocketWiFiSocket(PocketWiFiEndpoint endpoint, Clock& clock, std::stop_token stop)
    : endpoint_(std::move(endpoint)), clock_(clock), stop_(std::move(stop)) {}

PocketWiFiSocket::~PocketWiFiSocket() { cancel(); }

void PocketWiFiSocket::traceText(const std::string& text) const {
    if (trace) trace(text);
}

void PocketWiFiSocket::cancel() {
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
    }
    // Marks the connection as gone, so a second call, or the destructor after an explicit cancel,
    // does not close a descriptor number that may have been reused.
    fd_ = -1;
}

// Blocks until the socket has an event, the timer fires or a stop comes, and lets the gate decide
// which one counts. A stop closes the connection and throws; a time-out only returns, leaving the
// caller to cancel. Error and hang-up also count as ready, because poll reports them unasked, so
// callers must still ask the socket what happened.
PocketWiFiSocket::Wake PocketWiFiSocket::wait(int fd, short events, double timeout) {
    const auto wake = std::make_shared<WakeFd>();
    if (wake->fd < 0) throw Error("The card's Wi-Fi could not be waited for: " + errnoText(errno) + ".");
    // The socket's event and its time-out race; only the first claim counts.
    const auto once = std::make_shared<OneShotGate>();
    auto ring = [wake, once] {
        if (!once->claim()) return;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake->fd, &one, sizeof one);
    };
    TimerHandle timer = clock_.after(Clock::Duration(timeout), ring);
    // The timer fires on the main loop: a stop, or the quit that ends that loop, rings as well.
    QuitStop quit(stop_);
    // If the stop was already requested, the callback runs right here and the poll below returns
    // at once.
    std::stop_callback onStop(quit.token(), ring);
    // The wake descriptor comes first, so a call with fd -1 can poll just that one entry.
    pollfd fds[2] = {{wake->fd, POLLIN, 0}, {fd, events, 0}};
    const nfds_t count = fd >= 0 ? 2 : 1;
    for (;;) {
        // The poll itself has no time limit: the bound comes from the timer on the clock ringing
        // the wake descriptor.
        const int n = ::poll(fds, count, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error("The card's Wi-Fi could not be waited for: " + errnoText(errno) + ".");
        break;
    }
    if (count == 2 && fds[1].revents != 0 && once->claim()) {
        timer.cancel();
        return Wake::ready;
    }
    // The timer claimed first; its write may still be on its way.
    std::uint64_t value = 0;
    [[maybe_unused]] const auto read = ::read(wake->fd, &value, sizeof value);
    // Timer and stop ring the same descriptor with the same value, so the token has to tell them
    // apart.
    if (quit.requested()) {
        cancel();
        throw Error("The transfer was stopped.");
    }
    return Wake::timedOut;
}

void PocketWiFiSocket::makeConnection() {
    cancel();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw connectionFailure(errno);
}

// Makes one attempt: checks permission and address, opens the socket, binds it if Wi-Fi is
// required, starts the connect and waits for its outcome. The failures after the socket is open
// cancel it before throwing, so no half-made connection is left in fd_.
void PocketWiFiSocket::connectOnce(double timeout) {
    traceText("socket preparing");
    if (endpoint_.localNetworkAllowed && !endpoint_.localNetworkAllowed()) {
        traceText("socket waiting: Local Network access denied, because local network denied");
        cancel();
        throw WiFiTransferError::localNetworkDenied();
    }
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(endpoint_.port);
    if (::inet_pton(AF_INET, endpoint_.host.c_str(), &remote.sin_addr) != 1) {
        traceText("socket failed: " + endpoint_.host + " is not an IPv4 address");
        throw Error("The card's Wi-Fi address " + endpoint_.host + " is not an IPv4 address.");
    }
    makeConnection();
    if (endpoint_.wifiOnly) {
        const auto wireless = upWirelessInterface(endpoint_.interfacesFolder);
        if (!wireless) {
            traceText("socket waiting: no Wi-Fi interface is up, because required interface type unavailable");
            cancel();
            // Lets connect() tell this case from an ordinary time-out, which throws the same error
            // but is worth another try.
            noRoute_ = true;
            throw WiFiTransferError::socketTimeout();
        }
        // Bound to the wireless interface's address, so the route goes out over it.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, wireless->second.c_str(), &local.sin_addr);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            // Kept before tracing and cancelling, since the calls made there may overwrite errno.
            const int error = errno;
            traceText("socket failed: " + errnoText(error));
            cancel();
            throw connectionFailure(error);
        }
    }
    // On a non-blocking socket EINPROGRESS is the normal answer: the handshake goes on and the
    // wait below sees it end.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS) {
        const int error = errno;
        traceText("socket failed: " + errnoText(error));
        cancel();
        throw connectionFailure(error);
    }
    if (wait(fd_, POLLOUT, timeout) == Wake::timedOut) {
        cancel();
        throw WiFiTransferError::socketTimeout();
    }
    // The socket becomes writable when the connect fails too, so only SO_ERROR tells whether it
    // succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
        traceText("socket failed: " + errnoText(error));
        cancel();
        throw connectionFailure(error);
    }
    sockaddr_in local{};
    socklen_t localLength = sizeof local;
    const bool known = ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &localLength) == 0;
    traceText("socket ready over " + (known ? interfaceOf(local.sin_addr) : std::string("?")) + ", from " +
              (known ? endpointText(local) : std::string("?")));
}

// Repeats connectOnce until it succeeds or the attempts run out, then lets the last error through.
// With 3 attempts of 8 seconds the waits add up to at most 3 x 8 + 2 x 0.4 = 24.8 seconds.
void PocketWiFiSocket::connect(int attempts, double timeout) {
    if (attempts <= 0) throw WiFiTransferError::socketTimeout();
    for (int attempt = 1;; ++attempt) {
        try {
            connectOnce(timeout);
            // WiFiTransferError derives from Error, so its handler has to stand first.
            return;
        } catch (const WiFiTransferError& e) {
            // Neither a denial nor a computer with no Wi-Fi up gets better by waiting.
            if (e.which() == WiFiTransferError::Case::localNetworkDenied || noRoute_ || attempt >= attempts) throw;
        } catch (const Error&) {
            // A stop during an attempt lands here as a plain Error; if attempts remain, the pause
            // below sees the same stop at once and throws outside the try.
            if (attempt >= attempts) throw;
        }
        cancel();
        // Without a socket only the timer or a stop can end this, so a time-out is the expected
        // result and is not checked.
        wait(-1, 0, retryPause);
    }
}

// Waits for data and makes one recv, returning 0 at the end of the stream. A time-out cancels the
// connection, while a failed recv leaves that to the caller.
std::size_t PocketWiFiSocket::readInto(char* buffer, std::size_t size, double timeout) {
    if (fd_ < 0) throw WiFiTransferError::socketTimeout();
    for (;;) {
        if (wait(fd_, POLLIN, timeout) == Wake::timedOut) {
            cancel();
            throw WiFiTransferError::socketTimeout();
        }
        const ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n >= 0) return static_cast<std::size_t>(n); // 0: the card closed its side
        // The socket can turn out to hold no data after all; the loop then waits again with a full
        // new time-out.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        const int error = errno;
        traceText("socket failed: " + errnoText(error));
        throw connectionFailure(error);
    }
}

std::string PocketWiFiSocket::receiveChunk(std::size_t maxBytes, double timeout) {
    // At least one byte is asked for, because a recv of size 0 would return 0 and look like the
    // end of the stream.
    std::string data(std::max<std::size_t>(maxBytes, 1), '\0');
    data.resize(readInto(data.data(), data.size(), timeout));
    return data;
}

std::int64_t PocketWiFiSocket::receiveFile(std::int64_t expected, std::int64_t limit, const fs::path& destination,
                                           const std::function<void(double)>& progress, double chunkTimeout,
                                           double tailTimeout) {
    // O_NOFOLLOW makes the open fail if the destination itself is a symbolic link. Mode 0600
    // applies only when the file is created; an existing one keeps its mode and is emptied.
    const int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) throw PocketTransferError::linkUnavailable("Could not save the audio on this computer.");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{out};
    std::int64_t total = 0;
    auto report = [&](double fraction) {
        if (progress) progress(fraction);
    };
    // One buffer for the whole file: at most one chunk is ever held.
    std::vector<char> chunk(chunkBytes);
    while (total < limit) {
        const std::size_t got = readInto(chunk.data(), chunk.size(), chunkTimeout);
        if (got == 0) break;
        // Bytes past the limit are dropped. With a limit of 100000 and two full reads of 65536,
        // the second one contributes 34464.
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(got), limit - total));
        const char* p = chunk.data();
        std::size_t left = take;
        while (left > 0) {
            // A write may take only part of the buffer, so the loop goes on from where it ended.
            const ssize_t n = ::write(out, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) throw Error("The copy could not be written to this computer: " + errnoText(errno) + ".");
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        total += static_cast<std::int64_t>(take);
        // Without a positive expected size the fraction stays 0 until the final report of 1, which
        // also avoids dividing by zero.
        report(expected > 0 ? std::min(1.0, static_cast<double>(total) / static_cast<double>(expected)) : 0.0);
    }
    try {
        // The file already has its bytes, so a time-out or error in this last read must not fail
        // the copy.
        readInto(chunk.data(), tailBytes, tailTimeout);
    } catch (const std::exception&) {
    }
    report(1.0);
    return total;
}

} // namespace nembit
