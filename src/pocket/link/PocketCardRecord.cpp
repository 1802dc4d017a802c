/*
 * Keeps card records as JSON in user defaults and their pairing keys in the keyring, and joins the
 * two again on reading. The set functions change only the map they are given, so an edit is a
 * read, a change and a save, all under one hold of pocketCardsLock. A save works out from the
 * stored records and the new map which keyring items to write, remove or leave. Entries that do
 * not decode are carried through each save unless a readable record takes their name.
 */
#include "pocket/link/PocketCardRecord.h"

#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/UserDefaults.h"

#include <set>

namespace nembit {

namespace {

std::function<void()>& changedHook() {
    static std::function<void()> hook;
    return hook;
}

std::mutex& hookMutex() {
    static std::mutex m;
    return m;
}

// Runs a copy after releasing the hook's mutex, so the hook may set another hook. The records'
// lock is still held by the saving thread, so a hook that takes pocketCardsLock there would
// deadlock.
void runChangedHook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(hookMutex());
        hook = changedHook();
    }
    if (hook) hook();
}

bool isForgotten(const PocketCardRecord& r) { return r.forgotten.value_or(false); }

} // namespace

bool PocketCardRecord::isEmpty() const {
    // A nickname of spaces alone counts as none. A forgotten record is not empty even without key
    // and nickname, so the save keeps it and the card stays known as forgotten.
    return !isForgotten(*this) && (!pairingKey || pairingKey->empty()) && (!nickname || text::isBlank(*nickname));
}

void to_json(json::Json& j, const PocketCardRecord& r) {
    json::putOptional(j, "pairingKey", r.pairingKey);
    json::putOptional(j, "nickname", r.nickname);
    json::putOptional(j, "changedAt", r.changedAt);
    json::putOptional(j, "forgotten", r.forgotten);
}

void from_json(const json::Json& j, PocketCardRecord& r) {
    r.pairingKey = json::getOptional<std::string>(j, "pairingKey");
    r.nickname = json::getOptional<std::string>(j, "nickname");
    r.changedAt = json::getOptional<double>(j, "changedAt");
    r.forgotten = json::getOptional<bool>(j, "forgotten");
}

// A card named "Desk" has the item "nembit.pocket.pairingKey.Desk". With another prefix, keys
// already stored would no longer be found.
std::string pocketCardKeyItem(std::string_view cardName) { return "nembit.pocket.pairingKey." + std::string(cardName); }

std::optional<std::string> readPocketCardName(UserDefaults& defaults) {
    auto name = defaults.string(pocketCardNameKey);
    if (!name || name->empty()) return std::nullopt;
    return name;
}

namespace {

// The stored JSON split by whether each entry decodes, so one bad entry does not cost the others.
// Keys in `readable` come from the JSON alone, not from the keyring; the save relies on that.
struct StoredCards {
    PocketCardMap readable;
    // Records that do not decode, as stored: kept through every save.
    json::Json unreadable = json::Json::object();
};

StoredCards readStoredCards(UserDefaults& defaults) {
    StoredCards stored;
    const auto bytes = defaults.data(pocketCardsKey);
    if (!bytes) return stored;
    json::Json all;
    try {
        all = json::parse(*bytes);
    } catch (const json::DecodeError&) {
        return stored;
    }
    if (!all.is_object()) return stored;
    for (auto it = all.begin(); it != all.end(); ++it) {
        try {
            stored.readable[it.key()] = json::decode<PocketCardRecord>(it.value());
        } catch (const json::DecodeError&) {
            stored.unreadable[it.key()] = it.value();
        }
    }
    if (!stored.unreadable.empty()) {
        // Each name is logged once per run, however often the records are read. The set needs its
        // own mutex because readers need not hold pocketCardsLock.
        static std::mutex reportedMutex;
        static std::set<std::string> reported;
        std::lock_guard lock(reportedMutex);
        for (auto it = stored.unreadable.begin(); it != stored.unreadable.end(); ++it)
            if (reported.insert(it.key()).second)
                logLine("Pocket", "the remembered card \"" + it.key() +
                                      "\" could not be read, so it is kept as stored and its key is left in place");
    }
    return stored;
}

} // namespace

PocketCardMap readPocketCards(UserDefaults& defaults, KeychainStore& keychain) {
    auto map = readStoredCards(defaults).readable;
    for (auto& [name, record] : map) {
        // A key an older version left in the JSON counts until the next save moves it.
        if (auto key = keychain.read(pocketCardKeyItem(name))) record.pairingKey = std::move(key);
    }
    return map;
}

void setCardPairingKey(PocketCardMap& map, const std::string& card, const std::optional<std::string>& key,
                       bool keepStamp, Clock& clock) {
    auto it = map.find(card);
    // keepStamp marks an edit that must not count as a new change: it leaves changedAt alone and
    // cannot revive a forgotten card.
    if (it != map.end() && keepStamp && isForgotten(it->second)) return;
    if (!key) {
        // Clearing a key that is not there changes nothing, creates no record and sets no stamp.
        if (it == map.end() || !it->second.pairingKey) return;
        auto& r = it->second;
        r.pairingKey.reset();
        if (r.nickname && !r.nickname->empty()) r.forgotten.reset();
        if (!keepStamp) r.changedAt = clock.now().unixSeconds();
        return;
    }
    // Setting the same key again does not make the record newer: a key stamped at 100 and set
    // again at 200 keeps 100.
    if (it != map.end() && it->second.pairingKey == key) return;
    auto& r = map[card];
    r.pairingKey = key;
    r.forgotten.reset();
    if (!keepStamp) r.changedAt = clock.now().unixSeconds();
}

void setCardNickname(PocketCardMap& map, const std::string& card, const std::string& nickname, bool keepStamp,
                     Clock& clock) {
    auto it = map.find(card);
    if (it != map.end() && keepStamp && isForgotten(it->second)) return;
    const bool blank = text::isBlank(nickname);
    if (blank) {
        if (it == map.end() || !it->second.nickname) return;
        it->second.nickname.reset();
    } else {
        if (it != map.end() && it->second.nickname == nickname) return;
        map[card].nickname = nickname;
    }
    // The record exists by now in both branches, so this adds none. If the nickname was cleared
    // and no key is left, a forgotten mark stays.
    auto& r = map[card];
    if (r.pairingKey || (r.nickname && !r.nickname->empty())) r.forgotten.reset();
    if (!keepStamp) r.changedAt = clock.now().unixSeconds();
}

std::mutex& pocketCardsLock() {
    static std::mutex lock;
    return lock;
}

void setOnPocketCardsChanged(std::function<void()> hook) {
    std::lock_guard lock(hookMutex());
    changedHook() = std::move(hook);
}

void saveCardRecordsHoldingLock(PocketCardMap map, UserDefaults& defaults, KeychainStore& keychain) {
    // Every card that had or has a readable record: the ones that end up without a key lose their item.
    const auto stored = readStoredCards(defaults);
    // Collected before empty records are dropped, so that a dropped card's keyring item is still
    // removed below.
    std::set<std::string> cards;
    for (const auto& [name, record] : stored.readable) cards.insert(name);
    for (const auto& [name, record] : map) cards.insert(name);
    // A card whose key the keyring holds locked keeps its record and its item: the key is not known to be gone.
    const auto keyLocked = [&](const std::string& name, const PocketCardRecord& record) {
        return !record.pairingKey && !record.forgotten.value_or(false) && keychain.unread(pocketCardKeyItem(name));
    };
    std::erase_if(map,
                  [&](const auto& entry) { return entry.second.isEmpty() && !keyLocked(entry.first, entry.second); });
    // This copy goes into the JSON; `map` keeps the keys for the keyring writes further down.
    PocketCardMap withoutKeys = map;
    // A key an older version left in the JSON leaves it once the keyring holds it, not before; one whose item
    // the keyring holds locked stays, as the item may hold a later key.
    std::set<std::string> moved, leftInJson;
    for (auto& [name, record] : withoutKeys) {
        const auto before = stored.readable.find(name);
        // Equal keys mean the JSON itself still holds this key, as `stored` was read without the
        // keyring.
        if (before != stored.readable.end() && record.pairingKey && !record.pairingKey->empty() &&
            before->second.pairingKey == record.pairingKey) {
            // Written at once, not queued, because the result decides whether the JSON's copy may
            // go.
            if (keychain.unread(pocketCardKeyItem(name)) || !keychain.write(*record.pairingKey, pocketCardKeyItem(name))) {
                leftInJson.insert(name);
                continue;
            }
            moved.insert(name);
        }
        record.pairingKey.reset();
    }
    std::optional<std::string> encoded;
    try {
        auto all = json::encode(withoutKeys);
        for (auto it = stored.unreadable.begin(); it != stored.unreadable.end(); ++it)
            if (!map.contains(it.key())) all[it.key()] = it.value();
        encoded = json::dump(all);
    } catch (const json::EncodeError&) {
        logLine("Pocket", "the remembered cards could not be encoded, so they were not saved");
    }
    // If encoding failed, no keyring change is queued and the stored JSON stays as it was, but the
    // hook below still runs.
    if (encoded) {
        // Queued: the caller, the window among them, never waits on the keyring.
        for (const auto& name : cards) {
            auto it = map.find(name);
            // Moved keys are already written, and those left in the JSON must not touch an item
            // that may hold a later key. Of the rest, a card with a key has it queued for writing,
            // a card dropped from the map or without a key has its item removed, and a keyless
            // card whose item is locked is left alone.
            if (moved.contains(name) || leftInJson.contains(name)) continue;
            if (it != map.end() && it->second.pairingKey && !it->second.pairingKey->empty())
                keychain.queueWrite(*it->second.pairingKey, pocketCardKeyItem(name));
            else if (it == map.end() || !keyLocked(name, it->second))
                keychain.queueRemove(pocketCardKeyItem(name));
        }
        defaults.setData(pocketCardsKey, *encoded);
    }
    runChangedHook();
}

void saveCardRecords(PocketCardMap map, UserDefaults& defaults, KeychainStore& keychain) {
    std::lock_guard lock(pocketCardsLock());
    saveCardRecordsHoldingLock(std::move(map), defaults, keychain);
}

void saveCardNickname(std::string_view nickname, const std::string& card, UserDefaults& defaults,
                      KeychainStore& keychain, Clock& clock) {
    // Taken here, so the caller must not hold it already.
    std::lock_guard lock(pocketCardsLock());
    auto map = readPocketCards(defaults, keychain);
    setCardNickname(map, card, text::trimmed(nickname), false, clock);
    saveCardRecordsHoldingLock(std::move(map), defaults, keychain);
}

std::string cardDisplayName(const std::optional<std::string>& card, const PocketCardMap& map,
                            const std::optional<std::string>& currentCard, std::string_view nicknameSetting) {
    const std::string setting = text::trimmed(nicknameSetting);
    if (!card) return setting.empty() ? "Pocket card" : setting;
    if (auto it = map.find(*card); it != map.end() && it->second.nickname) {
        std::string own = text::trimmed(*it->second.nickname);
        if (!own.empty()) return own;
    }
    // The settings' nickname belongs to the current card. With "A" current and the setting "Desk",
    // "A" without a nickname of its own shows as "Desk" and "B" as "B". With no current card, "B"
    // shows as "Desk" too.
    if (!setting.empty()) return currentCard && *currentCard != *card ? *card : setting;
    return *card;
}

} // namespace nembit
