#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace nembit {

// Where the card's file port is and how it may be reached. Only the app's
// wiring names the card's own address; tests give a loopback server.
struct PocketWiFiEndpoint {
    std::string host;
    std::uint16_t port = 0;
    // Only over a wireless interface (one with a "wireless" entry under `interfacesFolder`).
    bool wifiOnly = false;
    std::filesystem::path interfacesFolder = "/sys/class/net";
    // Whether the system lets the app reach the local network; Linux has no
    // such permission, so it answers yes unless a test says otherwise.
    std::function<bool()> localNetworkAllowed;

    // 192.168.200.1, port 8475, Wi-Fi only.
    static PocketWiFiEndpoint card();
};

} // namespace nembit
