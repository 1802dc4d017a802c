#pragma once

#include "pocket/transfer/PocketWiFiEndpoint.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace nembit {

class Clock;

// The TCP client that fetches a recording from the card's file port. Every
// wait (connect, read, the pause between attempts) is bounded by a timer on
// the injected clock, which wakes the socket's poll through an eventfd, so
// tests advance time instead of waiting; `stop`, or quitting, wakes it too and
// ends the wait with an error. Blocking: call it from a card worker.
// `trace` gets one short text per connection state.
class PocketWiFiSocket {
public:
    PocketWiFiSocket(PocketWiFiEndpoint endpoint, Clock& clock, std::stop_token stop = {});
    ~PocketWiFiSocket();
    PocketWiFiSocket(const PocketWiFiSocket&) = delete;
    PocketWiFiSocket& operator=(const PocketWiFiSocket&) = delete;

    std::function<void(const std::string&)> trace;

    // Up to `attempts` tries of `timeout` seconds, 0.4 s apart. Throws
    // WiFiTransferError socketTimeout or localNetworkDenied, or nembit::Error
    // with the connection's own failure.
    void connect(int attempts, double timeout);
    void connectOnce(double timeout);
    // One read of 1 to `maxBytes` bytes; empty when the card ended the stream.
    // A time-out cancels the connection and throws socketTimeout.
    std::string receiveChunk(std::size_t maxBytes, double timeout);
    // Streams at most `limit` bytes into `destination` (created private, or
    // emptied; never through a link), reporting total / `expected` capped at
    // 1. Reading stops at the limit or the end of the stream; then one read of
    // at most 16 bytes is made and dropped. The bytes written.
    std::int64_t receiveFile(std::int64_t expected, std::int64_t limit, const std::filesystem::path& destination,
                             const std::function<void(double)>& progress, double chunkTimeout, double tailTimeout);
    // Ends the connection; idempotent.
    void cancel();

    static constexpr std::size_t chunkBytes = 65536;
    static constexpr std::size_t tailBytes = 16;
    static constexpr double retryPause = 0.4;

private:
    enum class Wake { ready, timedOut };
    // Waits for `events` on the socket (or only for the time-out when `fd` is -1).
    Wake wait(int fd, short events, double timeout);
    void makeConnection();
    std::size_t readInto(char* buffer, std::size_t size, double timeout);
    void traceText(const std::string& text) const;

    PocketWiFiEndpoint endpoint_;
    Clock& clock_;
    std::stop_token stop_;
    int fd_ = -1;
    bool noRoute_ = false;
};

// The IPv4 address of a wireless interface that is up, with its name; none
// when no wireless interface is up. `interfacesFolder` is /sys/class/net.
std::optional<std::pair<std::string, std::string>> upWirelessInterface(const std::filesystem::path& interfacesFolder);

} // namespace nembit
