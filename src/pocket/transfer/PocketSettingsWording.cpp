/*
 * Builds the varying texts and the device list of the Pocket settings from plain values passed in.
 * The functions keep no state and do not call one another, so they can be used in any order.
 * Callers supply the word for this device, which is put into the sentences unchanged.
 */
#include "pocket/transfer/PocketSettingsWording.h"

#include <algorithm>
#include <cstdio>

namespace nembit::PocketSettingsWording {

Nearby nearby(const std::vector<PocketDiscoveryReport::SeenPeripheral>& seen) {
    Nearby out;
    for (const auto& entry : seen)
        if (entry.looksLikePocket) out.entries.push_back(entry);
    if (!out.entries.empty()) {
        out.title = "Cards found";
    } else {
        out.title = "Nearby Bluetooth devices";
        out.entries = seen;
    }
    // Sorting comes before the cut so that the 8 strongest remain; readings are negative, so -40
    // goes ahead of -70. Equal signals keep the order in which they were seen.
    std::stable_sort(out.entries.begin(), out.entries.end(), [](const auto& a, const auto& b) { return a.rssi > b.rssi; });
    if (out.entries.size() > 8) out.entries.resize(8);
    return out;
}

std::string signalLine(int rssi, std::string_view deviceWord) {
    // Zero is not treated as a measurement here but as the mark of a device already connected.
    if (rssi == 0) return "Already connected to this " + std::string(deviceWord);
    return "Signal " + std::to_string(rssi) + " dBm";
}

namespace {
std::string gigabytes(const char* format, double a, double b = 0) {
    char buffer[96];
    // The format must use at most two doubles; with one placeholder, the second argument is
    // ignored.
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}
} // namespace

std::optional<Storage> storage(std::optional<std::int64_t> freeMB, std::optional<std::int64_t> totalMB) {
    // Free 2048 and total 8192 give "2.0 GB free of 8.0 GB" and a used share of 0.75. A total that
    // is zero or below the free space falls through to the text with free space alone. The clamp
    // matters for a negative free value, which would push the share above 1.
    if (freeMB && totalMB && *totalMB > 0 && *totalMB >= *freeMB) {
        const double used = std::clamp(static_cast<double>(*totalMB - *freeMB) / static_cast<double>(*totalMB), 0.0, 1.0);
        return Storage{gigabytes("%.1f GB free of %.1f GB", *freeMB / 1024.0, *totalMB / 1024.0), used};
    }
    if (freeMB) return Storage{gigabytes("%.1f GB free", *freeMB / 1024.0), std::nullopt};
    return std::nullopt;
}

std::string pairingWording(bool hasKey, bool syncOn, std::string_view deviceWord) {
    if (!hasKey) return "Connect your Pocket card once to save its pairing key.";
    if (syncOn)
        return "Encrypted and synced with your nembit account, so your other devices can connect without entering it.";
    return "Saved on this " + std::string(deviceWord) +
           ". Turn on sync to share it with your other devices, or copy the key.";
}

std::string holdOffWording(bool heldOff, bool connected, std::string_view deviceWord) {
    const std::string word(deviceWord);
    // A live connection wins over the hold-off flag, so the "Disconnected" text never appears
    // while connected.
    if (!heldOff || connected)
        return "Ends this " + word + "'s connection so another device can connect to the card. This " + word +
               " does not reconnect until you click Search and connect.";
    return "Disconnected. The card is free for another device, and this " + word +
           " leaves it alone until you click Search and connect.";
}

std::string keySavedMessage(std::string_view deviceWord) {
    return "Pairing key saved. Click Search and connect to link this " + std::string(deviceWord) +
           " to your Pocket card.";
}

} // namespace nembit::PocketSettingsWording
