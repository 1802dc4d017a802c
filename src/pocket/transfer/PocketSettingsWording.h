#pragma once

#include "pocket/link/PocketDiscoveryReport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// The Pocket settings' texts that vary, and the list of nearby devices.
namespace PocketSettingsWording {

struct Nearby {
    std::string title; // "Cards found" or "Nearby Bluetooth devices"
    std::vector<PocketDiscoveryReport::SeenPeripheral> entries;
};
// The cards among the seen devices, else every device; strongest first, at most 8.
Nearby nearby(const std::vector<PocketDiscoveryReport::SeenPeripheral>& seen);
std::string signalLine(int rssi, std::string_view deviceWord);
// "%.1f GB free of %.1f GB" with the used share, "%.1f GB free", or nothing.
struct Storage {
    std::string text;
    std::optional<double> used;
};
std::optional<Storage> storage(std::optional<std::int64_t> freeMB, std::optional<std::int64_t> totalMB);
std::string pairingWording(bool hasKey, bool syncOn, std::string_view deviceWord);
std::string holdOffWording(bool heldOff, bool connected, std::string_view deviceWord);
std::string keySavedMessage(std::string_view deviceWord);
inline constexpr std::string_view keyRefusedMessage =
    "Pairing keys are 16 letters and digits. Copy the key from the device that paired this card.";

} // namespace PocketSettingsWording

} // namespace nembit
