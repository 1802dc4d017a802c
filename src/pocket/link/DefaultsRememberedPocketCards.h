#pragma once

#include "app/RememberedPocketCards.h"

namespace nembit {

class Clock;
class KeychainStore;
class UserDefaults;

// The remembered cards as the settings see them, over the records in user
// defaults and the keys in the keyring.
class DefaultsRememberedPocketCards final : public RememberedPocketCards {
public:
    DefaultsRememberedPocketCards(UserDefaults& defaults, KeychainStore& keychain, Clock& clock)
        : defaults_(defaults), keychain_(keychain), clock_(clock) {}

    void setCurrentCardKey(const std::optional<std::string>& key) override;
    void saveCurrentCardNickname(std::string_view nickname) override;
    std::optional<Remembered> currentCard() const override;
    std::string displayName(const std::optional<std::string>& cardName,
                            std::string_view nicknameSetting) const override;

private:
    UserDefaults& defaults_;
    KeychainStore& keychain_;
    Clock& clock_;
};

} // namespace nembit
