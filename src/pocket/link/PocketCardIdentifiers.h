#pragma once

#include "platform/ble/BleUuid.h"
#include "pocket/link/PocketDiscoveryReport.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nembit {

enum class PocketCharacteristicRole { command, reply, audio, other };

namespace PocketProtocol {

// The card's service and characteristics, each under its 16-bit, 128-bit and 32-bit UUID.
std::vector<BleUuid> pocketServiceUUIDs();
std::vector<BleUuid> pocketCommandUUIDs();
std::vector<BleUuid> pocketReplyUUIDs();
std::vector<BleUuid> pocketAudioUUIDs();
// What a card advertises: 5536 and 2222.
std::vector<BleUuid> pocketAdvertisedServiceUUIDs();

PocketCharacteristicRole pocketCharacteristicRole(const BleUuid& uuid);
// Whether any of the texts is a form of the card's service (FFD0, or a first group 001120A0).
bool isCardService(const std::vector<std::string>& uuidTexts);
// Begins (case-blind) with PKT, POCKET, PCARD or PNOTE.
bool isCardName(const std::optional<std::string>& name);

// Which peripherals to try, or what to tell the user instead.
struct ConnectionPlan {
    enum class Kind { tryInOrder, chooseCard, rememberedCardAbsent };
    Kind kind = Kind::tryInOrder;
    std::vector<PocketDiscoveryReport::SeenPeripheral> candidates; // tryInOrder
    std::vector<std::string> names;                                // chooseCard, rememberedCardAbsent
    friend bool operator==(const ConnectionPlan&, const ConnectionPlan&) = default;
};

// Card-like first, then strongest first; at most `limit`.
std::vector<PocketDiscoveryReport::SeenPeripheral> candidates(std::vector<PocketDiscoveryReport::SeenPeripheral> seen,
                                                              int limit);
ConnectionPlan connectionPlan(const std::vector<PocketDiscoveryReport::SeenPeripheral>& seen,
                              const std::optional<std::string>& rememberedPeripheralID,
                              const std::optional<std::string>& rememberedCardName,
                              const std::set<std::string>& knownCardNames);

} // namespace PocketProtocol

} // namespace nembit
