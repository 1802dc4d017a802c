#pragma once

#include "base/Date.h"
#include "base/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

// The running record of one attempt to find and talk to the card. Files
// written from it hold the session key and Wi-Fi passphrase masked.
struct PocketDiscoveryReport {
    struct SeenPeripheral {
        std::string id;
        std::optional<std::string> name;
        std::vector<std::string> advertisedServices;
        int rssi = 0;
        bool looksLikePocket = false;
        friend bool operator==(const SeenPeripheral&, const SeenPeripheral&) = default;
    };
    struct DiscoveredCharacteristic {
        std::string uuid;
        std::vector<std::string> properties;
        friend bool operator==(const DiscoveredCharacteristic&, const DiscoveredCharacteristic&) = default;
    };
    struct DiscoveredService {
        std::string uuid;
        std::vector<DiscoveredCharacteristic> characteristics;
        friend bool operator==(const DiscoveredService&, const DiscoveredService&) = default;
    };
    struct Exchange {
        Uuid id;
        std::string sent;
        std::vector<std::string> received;
        bool timedOut = false;
        friend bool operator==(const Exchange&, const Exchange&) = default;
    };

    Date startedAt{};
    std::string bluetoothState = "unknown";
    std::vector<SeenPeripheral> seen;
    std::optional<std::string> connectedName;
    std::vector<DiscoveredService> services;
    std::vector<Exchange> exchanges;
    std::optional<std::string> failure;
    bool foundWhileHeldByAnotherApp = false;
    std::optional<std::string> sessionKey;

    static PocketDiscoveryReport fresh(Date now);

    // The first firmware reply among the exchanges' lines.
    std::optional<std::string> firmwareReported() const;
    // The first battery reply that reads as 0-100.
    std::optional<int> batteryReported() const;
    // A copy with the key, the key command's payload and Wi-Fi passphrases as asterisks.
    PocketDiscoveryReport masked() const;

    // A card that reconnects again and again keeps talking into one report: it holds the latest exchanges only.
    static constexpr std::size_t keptExchanges = 200;
    void appendExchange(Exchange exchange);

    void upsertSeen(SeenPeripheral peripheral);
    void upsertService(DiscoveredService service);

    friend bool operator==(const PocketDiscoveryReport&, const PocketDiscoveryReport&) = default;
};

void to_json(nlohmann::ordered_json& j, const PocketDiscoveryReport& report);
void from_json(const nlohmann::ordered_json& j, PocketDiscoveryReport& report);

// A command or reply line as it may be logged: a session key or a Wi-Fi
// passphrase in it becomes asterisks.
std::string maskedForLog(const std::string& line);

// The masked report as pretty JSON with sorted keys.
std::string discoveryReportJson(const PocketDiscoveryReport& report);
// "pocket-" + whole seconds since 1970 + ".json".
std::string discoveryReportFileName(Date startedAt);
// The report files beyond the `keep` newest, oldest first.
std::vector<std::string> reportFilesToPrune(std::vector<std::string> names, std::size_t keep);
// Writes the masked report into `folder` (made private) and prunes to the ten
// newest. Never reports: a failed step leaves the rest to run.
void writeDiscoveryReport(const std::filesystem::path& folder, const PocketDiscoveryReport& report);

} // namespace nembit
