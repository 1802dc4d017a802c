/*
 * Looks up the current card's name in user defaults and gives the settings that card's record. The
 * name and records are read afresh on each call, so nothing is cached here. With no current card
 * the setters do nothing.
 */
#include "pocket/link/DefaultsRememberedPocketCards.h"

#include "app/KeychainStore.h"
#include "pocket/link/PocketCardRecord.h"

#include <mutex>

namespace nembit {

void DefaultsRememberedPocketCards::setCurrentCardKey(const std::optional<std::string>& key) {
    const auto card = readPocketCardName(defaults_);
    if (!card) return;
    // Held from the read to the save, so an edit saved on another thread in between is not lost.
    // The key goes in with keepStamp true: changedAt stays as it was and a forgotten record is not
    // revived.
    std::lock_guard lock(pocketCardsLock());
    auto map = readPocketCards(defaults_, keychain_);
    setCardPairingKey(map, *card, key, true, clock_);
    saveCardRecordsHoldingLock(std::move(map), defaults_, keychain_);
}

void DefaultsRememberedPocketCards::saveCurrentCardNickname(std::string_view nickname) {
    if (auto card = readPocketCardName(defaults_)) saveCardNickname(nickname, *card, defaults_, keychain_, clock_);
}

std::optional<RememberedPocketCards::Remembered> DefaultsRememberedPocketCards::currentCard() const {
    const auto card = readPocketCardName(defaults_);
    if (!card) return std::nullopt;
    const auto map = readPocketCards(defaults_, keychain_);
    Remembered remembered;
    if (auto it = map.find(*card); it != map.end()) {
        remembered.pairingKey = it->second.pairingKey.value_or("");
        remembered.nickname = it->second.nickname.value_or("");
        // Tells a key the keyring holds locked from no key at all, as both leave pairingKey empty.
        remembered.pairingKeyLocked = !it->second.pairingKey && keychain_.unread(pocketCardKeyItem(*card));
    }
    return remembered;
}

std::string DefaultsRememberedPocketCards::displayName(const std::optional<std::string>& cardName,
                                                       std::string_view nicknameSetting) const {
    return cardDisplayName(cardName, readPocketCards(defaults_, keychain_), readPocketCardName(defaults_),
                           nicknameSetting);
}

} // namespace nembit
