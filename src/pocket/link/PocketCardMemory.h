#pragma once

#include "base/Signal.h"
#include "pocket/link/PocketCardRecord.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace nembit {

class Clock;
class KeychainStore;
class UserDefaults;

// The remembered cards as the link reads and edits them: the records under
// "pocket.cards" with their keys in the keyring, the current card, and the
// single-card key and nickname of older versions.
class PocketCardMemory {
public:
    static constexpr std::string_view cardRememberedKey = "pocket.cardRemembered";
    static constexpr std::string_view peripheralIDKey = "pocket.peripheralID";
    static constexpr std::string_view heldOffKey = "pocket.heldOff";

    PocketCardMemory(UserDefaults& defaults, KeychainStore& keychain, Clock& clock);
    // Over the standard defaults and keyring: the one the app's link and sync share.
    static PocketCardMemory& shared();

    // After each save of the card records through this memory, on the thread
    // that saved and with the records' lock released.
    Signal<> cardsChanged;

    UserDefaults& defaults() { return defaults_; }
    KeychainStore& keychain() { return keychain_; }

    PocketCardMap cards();
    std::optional<std::string> currentCardName();
    // Names of the records holding a key, plus the current card.
    std::set<std::string> knownCardNames();
    bool isCardRemembered();
    // The key of no card in particular (after moving one left in the defaults).
    std::optional<std::string> singleCardKey();
    // The key to show a card, or none. The single-card key goes only to a
    // device known to be a card: `knownToBeCard` (its name passes the card-name
    // test, or the user chose it).
    std::optional<std::string> storedSessionKey(const std::optional<std::string>& card, bool knownToBeCard);
    std::optional<std::string> cardNickname(const std::optional<std::string>& card);

    void forgetCardRecord(const std::string& card, double unixTime);
    void rememberAcceptedKey(const std::string& key, const std::optional<std::string>& card);
    void adoptLegacyCardSettings(const std::string& card);
    void clearLegacyCardDefaults();
    // The card's key cleared (stamped now), for forgetting it.
    void clearCardKey(const std::string& card);
    void deleteSingleCardKey();

private:
    // Keys an older version kept inside "pocket.cards" move to the keyring, once per run.
    void moveKeysOutOfJsonOnce();
    template <typename Edit>
    void edit(Edit&& change);

    UserDefaults& defaults_;
    KeychainStore& keychain_;
    Clock& clock_;
    std::once_flag movedKeys_;
};

// Card edits that take no store.
void stampCardKeyIfUnstamped(PocketCardMap& map, const std::string& card, const std::string& key, double now);
void foldLegacyCardFields(PocketCardMap& map, const std::string& card, const std::optional<std::string>& key,
                          const std::optional<std::string>& nickname, bool keepStamp, double now);

} // namespace nembit
