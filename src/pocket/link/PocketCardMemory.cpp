/*
 * Answers the link's questions about stored cards and makes its edits to them. The first read or
 * edit of the records moves keys out of the JSON into the keyring. Each edit then reads the
 * records, changes them and saves them under pocketCardsLock, and signals cardsChanged once the
 * lock is free. Beside the records stands a single key tied to no card, which is used only while
 * no current card is named. Because the lock is not recursive, callers must not hold it when they
 * read or edit records here.
 */
#include "pocket/link/PocketCardMemory.h"

#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Text.h"
#include "base/UserDefaults.h"
#include "pocket/link/PocketFile.h"

namespace nembit {

namespace {
bool forgotten(const PocketCardRecord& r) { return r.forgotten.value_or(false); }
} // namespace

PocketCardMemory::PocketCardMemory(UserDefaults& defaults, KeychainStore& keychain, Clock& clock)
    : defaults_(defaults), keychain_(keychain), clock_(clock) {}

PocketCardMemory& PocketCardMemory::shared() {
    static PocketCardMemory memory(UserDefaults::standard(), KeychainStore::shared(), Clock::system());
    return memory;
}

void PocketCardMemory::moveKeysOutOfJsonOnce() {
    // An early return uses up the flag too. A key left in the JSON gets its next try when the
    // records are saved, or in the next run.
    std::call_once(movedKeys_, [this] {
        std::lock_guard lock(pocketCardsLock());
        const auto bytes = defaults_.data(pocketCardsKey);
        if (!bytes) return;
        json::Json all;
        try {
            all = json::parse(*bytes);
        } catch (const json::DecodeError&) {
            return;
        }
        if (!all.is_object()) return;
        bool changed = false;
        for (auto it = all.begin(); it != all.end(); ++it) {
            // An entry of another shape is skipped and goes back just as it was stored.
            if (!it.value().is_object() || !it.value().contains("pairingKey") || !it.value()["pairingKey"].is_string())
                continue;
            const auto item = pocketCardKeyItem(it.key());
            // A key already in the keyring wins; a failed write keeps the JSON's for the next run, and so does a
            // locked item, which may hold a later key.
            const auto found = keychain_.lookup(item).found;
            if (found == KeychainStore::Found::unknown) continue;
            if (found == KeychainStore::Found::absent &&
                !keychain_.write(it.value()["pairingKey"].get<std::string>(), item))
                continue;
            it.value().erase("pairingKey");
            changed = true;
        }
        // Written as raw JSON, not through the record type, so fields and entries that type does
        // not know survive. Neither cardsChanged nor the change hook runs for this write.
        if (changed) defaults_.setData(pocketCardsKey, json::dump(all));
    });
}

PocketCardMap PocketCardMemory::cards() {
    moveKeysOutOfJsonOnce();
    return readPocketCards(defaults_, keychain_);
}

std::optional<std::string> PocketCardMemory::currentCardName() { return readPocketCardName(defaults_); }

std::set<std::string> PocketCardMemory::knownCardNames() {
    std::set<std::string> names;
    for (const auto& [name, record] : cards())
        if (record.pairingKey) names.insert(name);
    // The current card counts even when its record holds no key or it has no record.
    if (auto current = currentCardName()) names.insert(*current);
    return names;
}

std::optional<std::string> PocketCardMemory::singleCardKey() {
    keychain_.migrateFromDefaults(AppSettings::pocketSessionKeyDefaultsKey, AppSettings::pocketPairingKeyItem,
                                  defaults_);
    return keychain_.read(AppSettings::pocketPairingKeyItem);
}

bool PocketCardMemory::isCardRemembered() {
    // The keyring is asked only when the flag is missing or false.
    return defaults_.boolean(cardRememberedKey).value_or(false) || singleCardKey().has_value();
}

std::optional<std::string> PocketCardMemory::storedSessionKey(const std::optional<std::string>& card,
                                                              bool knownToBeCard) {
    if (card) {
        const auto map = cards();
        if (auto it = map.find(*card); it != map.end()) {
            // Ends the search here, so a forgotten card is not offered the single-card key further
            // down.
            if (forgotten(it->second)) return std::nullopt;
            if (it->second.pairingKey && PocketProtocol::isValidSessionKey(*it->second.pairingKey))
                return it->second.pairingKey;
        }
        // Once a current card is named, keys belong to cards by name. With "A" current, asking for
        // "B" without a valid key of its own gives none, and so does asking for "A" without one.
        // Only with no current card does the search go on to the single-card key.
        if (currentCardName()) return std::nullopt;
    }
    if (!knownToBeCard) return std::nullopt;
    auto key = singleCardKey();
    if (key && PocketProtocol::isValidSessionKey(*key)) return key;
    return std::nullopt;
}

std::optional<std::string> PocketCardMemory::cardNickname(const std::optional<std::string>& card) {
    if (!card) return std::nullopt;
    const auto map = cards();
    auto it = map.find(*card);
    if (it == map.end() || !it->second.nickname) return std::nullopt;
    auto trimmed = text::trimmed(*it->second.nickname);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

template <typename Edit>
void PocketCardMemory::edit(Edit&& change) {
    // Comes before the lock below, which the move takes itself; the other way round the first edit
    // would deadlock.
    moveKeysOutOfJsonOnce();
    {
        std::lock_guard lock(pocketCardsLock());
        auto map = readPocketCards(defaults_, keychain_);
        change(map);
        saveCardRecordsHoldingLock(std::move(map), defaults_, keychain_);
    }
    // Outside the locked block, so a listener may read or edit the records in turn.
    cardsChanged();
}

void PocketCardMemory::forgetCardRecord(const std::string& card, double unixTime) {
    // Replaces the whole record, so key and nickname go while the name stays, marked forgotten at
    // unixTime. The mark also makes the save queue the removal of the card's keyring item, even of
    // a locked one.
    edit([&](PocketCardMap& map) { map[card] = PocketCardRecord{std::nullopt, std::nullopt, unixTime, true}; });
    if (currentCardName() == card) defaults_.remove(pocketCardNameKey);
}

void PocketCardMemory::rememberAcceptedKey(const std::string& key, const std::optional<std::string>& card) {
    if (card) {
        edit([&](PocketCardMap& map) { setCardPairingKey(map, *card, key, false, clock_); });
        // The edit above returns early when the record already has this key, and so leaves a
        // record without a stamp unstamped. This one fills that gap: with the same key, a missing
        // changedAt becomes now, while one of 100 stays 100.
        edit([&](PocketCardMap& map) { stampCardKeyIfUnstamped(map, *card, key, clock_.now().unixSeconds()); });
        defaults_.setString(pocketCardNameKey, *card);
    }
    // The single-card item is written with or without a card name.
    keychain_.queueWrite(key, std::string(AppSettings::pocketPairingKeyItem));
}

void PocketCardMemory::adoptLegacyCardSettings(const std::string& card) {
    if (currentCardName()) return;
    const auto map = cards();
    if (auto it = map.find(card); it != map.end() && forgotten(it->second)) return;
    std::optional<std::string> key = singleCardKey();
    // An invalid key is dropped alone; the nickname can still be adopted.
    if (key && !PocketProtocol::isValidSessionKey(*key)) key.reset();
    std::optional<std::string> nickname;
    if (auto stored = defaults_.string("pocketDeviceNickname")) nickname = text::trimmed(*stored);
    // With keepStamp true the time passed here is not used, so adopted settings do not make the
    // record look newly changed.
    edit([&](PocketCardMap& m) { foldLegacyCardFields(m, card, key, nickname, true, clock_.now().unixSeconds()); });
}

void PocketCardMemory::clearLegacyCardDefaults() {
    // The records under "pocket.cards" and their keyring items are left alone; only the defaults
    // beside them and the single-card key go.
    defaults_.remove(cardRememberedKey);
    defaults_.remove(peripheralIDKey);
    defaults_.remove(pocketCardNameKey);
    deleteSingleCardKey();
}

void PocketCardMemory::clearCardKey(const std::string& card) {
    edit([&](PocketCardMap& map) { setCardPairingKey(map, card, std::nullopt, false, clock_); });
}

void PocketCardMemory::deleteSingleCardKey() { keychain_.queueRemove(std::string(AppSettings::pocketPairingKeyItem)); }

void stampCardKeyIfUnstamped(PocketCardMap& map, const std::string& card, const std::string& key, double now) {
    auto it = map.find(card);
    if (it != map.end() && it->second.pairingKey == key && !it->second.changedAt) it->second.changedAt = now;
}

// Fills gaps only and never replaces a key or a nickname that is not empty. A record with key K1
// and no nickname, given K2 and "Desk", ends up with K1 and "Desk". A forgotten record can be
// filled, and so revived, only with keepStamp false.
void foldLegacyCardFields(PocketCardMap& map, const std::string& card, const std::optional<std::string>& key,
                          const std::optional<std::string>& nickname, bool keepStamp, double now) {
    auto it = map.find(card);
    if (it != map.end() && keepStamp && forgotten(it->second)) return;
    PocketCardRecord r = it != map.end() ? it->second : PocketCardRecord{};
    bool changed = false;
    if (!r.pairingKey && key) {
        r.pairingKey = key;
        changed = true;
    }
    if ((!r.nickname || r.nickname->empty()) && nickname && !nickname->empty()) {
        r.nickname = nickname;
        changed = true;
    }
    // Returning before map[card] is assigned keeps an empty record from being created for an
    // unknown card.
    if (!changed) return;
    if (r.pairingKey || (r.nickname && !r.nickname->empty())) r.forgotten.reset();
    if (!keepStamp) r.changedAt = now;
    map[card] = r;
}

} // namespace nembit
