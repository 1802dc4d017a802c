#pragma once

#include "pocket/link/PocketCardRecord.h"

#include <optional>
#include <string>

namespace nembit {

class PocketCardMemory;

// The card fields of the synced library settings.
struct SyncedCardFields {
    std::optional<std::string> pocketPairingKey;
    std::optional<std::string> pocketDeviceNickname;
    std::optional<PocketCardMap> pocketCards; // keys included; the item travels sealed
};

struct CardMergeResult {
    PocketCardMap merged;
    std::optional<std::string> settingsKey;
    std::optional<std::string> settingsNickname;
    bool currentCardForgotten = false;
};

// What this device sends: its settings' key and nickname and its records.
SyncedCardFields exportCardFields(const std::string& settingsKey, const std::string& settingsNickname,
                                  const PocketCardMap& local);
// Merges received records into the local ones; pure.
CardMergeResult mergeSyncedCardRecords(const SyncedCardFields& received, const PocketCardMap& local,
                                       const std::optional<std::string>& currentCard, const std::string& settingsKey,
                                       const std::string& settingsNickname);
// Reads, merges and saves under the records' lock; clears the current card's
// defaults when it was forgotten elsewhere. The caller applies the returned
// key and nickname (or, when forgotten, empties both) to the settings.
CardMergeResult applySyncedCardFields(PocketCardMemory& memory, const SyncedCardFields& received,
                                      const std::string& settingsKey, const std::string& settingsNickname);

} // namespace nembit
