#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// What the settings ask of the remembered Pocket cards. The card link's store
// answers; the settings only mirror the current card's key and nickname.
class RememberedPocketCards {
public:
    struct Remembered {
        std::string pairingKey;
        std::string nickname;
        // The key is in the keyring, locked: not known, and not to be taken for none.
        bool pairingKeyLocked = false;
    };

    virtual ~RememberedPocketCards() = default;
    // The current card's key into its record, keeping the record's stamp.
    // Without a current card nothing changes.
    virtual void setCurrentCardKey(const std::optional<std::string>& key) = 0;
    // The current card's nickname, trimmed and stamped now.
    virtual void saveCurrentCardNickname(std::string_view nickname) = 0;
    // What is remembered of the current card (empty texts for no record);
    // none when there is no current card.
    virtual std::optional<Remembered> currentCard() const = 0;
    // The name shown for a card (none: no card in hand).
    virtual std::string displayName(const std::optional<std::string>& cardName,
                                    std::string_view nicknameSetting) const = 0;
};

} // namespace nembit
