#pragma once

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace nembit {

class Clock;
class KeychainStore;
class UserDefaults;

// A remembered Pocket card, kept by the card's name.
struct PocketCardRecord {
    std::optional<std::string> pairingKey;
    std::optional<std::string> nickname;
    std::optional<double> changedAt; // seconds since 1970
    std::optional<bool> forgotten;

    // Holds nothing worth keeping: not forgotten, no key, no nickname.
    bool isEmpty() const;
    friend bool operator==(const PocketCardRecord&, const PocketCardRecord&) = default;
};

void to_json(nlohmann::ordered_json& j, const PocketCardRecord& record);
void from_json(const nlohmann::ordered_json& j, PocketCardRecord& record);

using PocketCardMap = std::map<std::string, PocketCardRecord>;

inline constexpr std::string_view pocketCardNameKey = "pocket.cardName";
inline constexpr std::string_view pocketCardsKey = "pocket.cards";
// The keyring item of a card's pairing key.
std::string pocketCardKeyItem(std::string_view cardName);

// The current card's name; none when missing or empty.
std::optional<std::string> readPocketCardName(UserDefaults& defaults);
// The records with their keys from the keyring; empty when nothing is stored
// or the stored form does not decode.
PocketCardMap readPocketCards(UserDefaults& defaults, KeychainStore& keychain);

void setCardPairingKey(PocketCardMap& map, const std::string& card, const std::optional<std::string>& key,
                       bool keepStamp, Clock& clock);
void setCardNickname(PocketCardMap& map, const std::string& card, const std::string& nickname, bool keepStamp,
                     Clock& clock);

// Every read-modify-save of the records holds this lock.
std::mutex& pocketCardsLock();
// Called after each save of the records, while the lock is held; none until set.
void setOnPocketCardsChanged(std::function<void()> hook);

// Drops empty records, writes the rest under "pocket.cards" with the keys in
// the keyring only, then runs the change hook. The caller holds pocketCardsLock.
void saveCardRecordsHoldingLock(PocketCardMap map, UserDefaults& defaults, KeychainStore& keychain);
// The same, taking the lock.
void saveCardRecords(PocketCardMap map, UserDefaults& defaults, KeychainStore& keychain);
// Trims the nickname and stores it in the card's record, stamped now.
void saveCardNickname(std::string_view nickname, const std::string& card, UserDefaults& defaults,
                      KeychainStore& keychain, Clock& clock);

// The name shown for a card: its own nickname, the settings' nickname for the
// current card, or its name; "Pocket card" when there is nothing to go on.
std::string cardDisplayName(const std::optional<std::string>& card, const PocketCardMap& map,
                            const std::optional<std::string>& currentCard, std::string_view nicknameSetting);

} // namespace nembit
