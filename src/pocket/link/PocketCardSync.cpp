/*
 * Merges received card fields into the local records and tells the caller which settings to
 * change. mergeSyncedCardRecords decides on plain values and stores nothing; applySyncedCardFields
 * feeds it the current records under pocketCardsLock, saves the merged map, and returns the result
 * so the caller can apply the settings values. Change times settle conflicts, and forgotten
 * records take part as markers.
 */
#include "pocket/link/PocketCardSync.h"

#include "base/Text.h"
#include "pocket/link/PocketCardMemory.h"
#include "pocket/link/PocketFile.h"

#include <mutex>

namespace nembit {

namespace {
bool isForgotten(const PocketCardRecord& r) { return r.forgotten.value_or(false); }
// A missing time is never later, a present one beats a missing one, and equal times are not later.
bool laterThan(const std::optional<double>& a, const std::optional<double>& b) { return a && (!b || *a > *b); }
} // namespace

SyncedCardFields exportCardFields(const std::string& settingsKey, const std::string& settingsNickname,
                                  const PocketCardMap& local) {
    SyncedCardFields out;
    if (!settingsKey.empty()) out.pocketPairingKey = settingsKey;
    if (!text::isBlank(settingsNickname)) out.pocketDeviceNickname = settingsNickname;
    if (!local.empty()) out.pocketCards = local;
    return out;
}

CardMergeResult mergeSyncedCardRecords(const SyncedCardFields& received, const PocketCardMap& local,
                                       const std::optional<std::string>& currentCard, const std::string& settingsKey,
                                       const std::string& settingsNickname) {
    CardMergeResult result;
    result.merged = local;
    if (received.pocketCards) {
        for (const auto& [name, r] : *received.pocketCards) {
            auto it = result.merged.find(name);
            const PocketCardRecord* l = it != result.merged.end() ? &it->second : nullptr;
            if (isForgotten(r) || (l && isForgotten(*l))) {
                // Forgetting and reviving both need a strictly later time. With a card forgotten
                // locally at 200, a received record from 150 is skipped and one from 250 replaces
                // the marker.
                if (!r.changedAt || !laterThan(r.changedAt, l ? l->changedAt : std::nullopt)) continue;
                result.merged[name] = isForgotten(r) ? PocketCardRecord{std::nullopt, std::nullopt, r.changedAt, true} : r;
                continue;
            }
            bool wins;
            // On equal times the received record wins; without a time it wins only over a local
            // record that has none.
            if (!l) wins = true;
            else if (r.changedAt) wins = !l->changedAt || *r.changedAt >= *l->changedAt;
            else wins = !l->changedAt;
            PocketCardRecord m = l ? *l : PocketCardRecord{};
            const bool validKey = r.pairingKey && PocketProtocol::isValidSessionKey(*r.pairingKey);
            // The losing side still fills gaps. Local nickname "A" at 200 without a key, merged
            // with a valid key and nickname "B" from 100, gives that key, "A" and time 200.
            if (validKey && (wins || !m.pairingKey)) m.pairingKey = r.pairingKey;
            const bool goodNickname = r.nickname && !text::isBlank(*r.nickname);
            if (goodNickname && (wins || !m.nickname || text::isBlank(*m.nickname))) m.nickname = r.nickname;
            if (r.changedAt) m.changedAt = l && l->changedAt ? std::max(*r.changedAt, *l->changedAt) : *r.changedAt;
            if (!l) m.forgotten.reset();
            result.merged[name] = m;
        }
    }
    std::erase_if(result.merged, [](const auto& e) { return e.second.isEmpty(); });
    // Received records take precedence over the single key and nickname, which are used further
    // down only when no records came.
    if (received.pocketCards) {
        if (!currentCard) return result;
        auto it = result.merged.find(*currentCard);
        if (it == result.merged.end()) return result;
        if (isForgotten(it->second)) {
            result.currentCardForgotten = true;
            return result;
        }
        // Reported only when different, so the caller need not rewrite equal settings.
        if (it->second.pairingKey && *it->second.pairingKey != settingsKey) result.settingsKey = it->second.pairingKey;
        if (it->second.nickname && *it->second.nickname != settingsNickname) result.settingsNickname = it->second.nickname;
        return result;
    }
    if (settingsKey.empty() && received.pocketPairingKey && PocketProtocol::isValidSessionKey(*received.pocketPairingKey))
        result.settingsKey = received.pocketPairingKey;
    if (text::isBlank(settingsNickname) && received.pocketDeviceNickname && !text::isBlank(*received.pocketDeviceNickname))
        result.settingsNickname = received.pocketDeviceNickname;
    return result;
}

CardMergeResult applySyncedCardFields(PocketCardMemory& memory, const SyncedCardFields& received,
                                      const std::string& settingsKey, const std::string& settingsNickname) {
    // Called before locking because its first use may move old keys under the same lock. The map
    // is read again inside.
    auto local = memory.cards();
    CardMergeResult result;
    {
        std::lock_guard lock(pocketCardsLock());
        local = readPocketCards(memory.defaults(), memory.keychain());
        result = mergeSyncedCardRecords(received, local, memory.currentCardName(), settingsKey, settingsNickname);
        saveCardRecordsHoldingLock(result.merged, memory.defaults(), memory.keychain());
    }
    // Done before the signal, so listeners no longer find the forgotten card as current.
    if (result.currentCardForgotten) memory.clearLegacyCardDefaults();
    memory.cardsChanged();
    return result;
}

} // namespace nembit
