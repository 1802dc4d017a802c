#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace nembit {

// The card's Wi-Fi file port: a real TCP server on 127.0.0.1, on an ephemeral
// port, that streams the recording the card was asked for once it is handed
// over, with the card's faults as options.
struct SimulatedWiFiPortOptions {
    enum class Mode {
        serve,         // accepts and streams what it is handed
        refuse,        // nothing listens: connections are refused
        neverAccepts,  // the backlog is full: connecting never completes
        silent,        // accepts, never sends
    };
    Mode mode = Mode::serve;
    std::optional<std::size_t> closeAfter; // closes after this many bytes
    std::optional<std::size_t> stallAfter; // stops sending after this many bytes, connection held open
    std::string extra;                     // sent after the recording
    std::size_t chunk = 16384;
};

class SimulatedWiFiPort {
public:
    explicit SimulatedWiFiPort(SimulatedWiFiPortOptions options = {});
    ~SimulatedWiFiPort();
    SimulatedWiFiPort(const SimulatedWiFiPort&) = delete;
    SimulatedWiFiPort& operator=(const SimulatedWiFiPort&) = delete;

    std::uint16_t port() const { return port_; }
    // Whether a client is connected and waiting for a recording.
    bool hasClient() const;
    // The bytes to stream to the connected client; with `stallAfter` it stops
    // after that many of them, the connection held open.
    void serve(std::string bytes, std::optional<std::size_t> stallAfter = std::nullopt);
    int connectionsAccepted() const;

private:
    void run(const std::stop_token& stop);
    struct Served {
        std::string bytes;
        std::optional<std::size_t> stallAfter;
    };
    void stream(int client, const Served& served, const std::stop_token& stop);

    const SimulatedWiFiPortOptions options_;
    int listener_ = -1;
    int filler_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable_any cv_;
    bool clientWaiting_ = false;
    std::optional<Served> pending_;
    int accepted_ = 0;
    std::jthread thread_;
};

} // namespace nembit
