/*
 * Builds the sentences shown when a Pocket card is offered, refuses a key or is left unconnected.
 * The functions keep no state and depend only on their arguments: card names and, where a sentence
 * mentions it, the word for this device. Where a list of names is passed, its size selects
 * singular or plural wording, so the caller picks the situation and the text follows the list.
 */
#include "pocket/link/PocketConnectionWording.h"

#include "base/Text.h"

namespace nembit::PocketConnectionWording {

namespace {
// Tests the text built so far, so no separator comes first: "A" and "B" give "A, B", and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}
} // namespace

// Uses the same size test as offerMessage, so title and message agree on one card or several.
std::string offerTitle(const std::vector<std::string>& names) {
    return names.size() == 1 ? "Connect to " + names.front() + "?" : "Which Pocket card is yours?";
}

std::string offerMessage(const std::vector<std::string>& names, std::string_view deviceWord) {
    const std::string word(deviceWord);
    if (names.size() == 1)
        return "nembit found this Pocket card and has sent it no pairing key. This " + word +
               " holds no key for it, so connecting sends it a new one, and a card that has been reset pairs with the "
               "first device that does. Connect only if the card is yours.";
    return "nembit found these Pocket cards and has sent none of them a pairing key. This " + word +
           " holds no key for them, so connecting to one sends it a new key, and a card that has been reset pairs with "
           "the first device that does. Pick only a card that is yours.";
}

std::string keyRefused(const std::optional<std::string>& name, std::string_view deviceWord) {
    return name.value_or("The card") + " did not accept this " + std::string(deviceWord) +
           "'s pairing key, so it ended the connection. If it is your card, enter its key under Settings, Pocket "
           "card, Enter a pairing key from another device. To give the card a new key, reset it as Settings, Pocket "
           "card describes, which erases the recordings on it. If it is not your card, choose your own from the list.";
}

// Unlike keyRefused, this covers a card that sent no refusal, so the text infers the reason from
// the silence and does not suggest a reset.
std::string endedWithoutAnswer(const std::optional<std::string>& name, std::string_view deviceWord) {
    return name.value_or("The card") + " ended the connection without answering this " + std::string(deviceWord) +
           "'s pairing key, which is what a card does with a key it does not hold. If it is your card, enter its key "
           "under Settings, Pocket card, Enter a pairing key from another device.";
}

// Needs at least one name, because any size other than one takes the plural text.
std::string cardInRange(const std::vector<std::string>& names, std::string_view deviceWord) {
    const std::string word(deviceWord);
    if (names.size() == 1)
        return names.front() + " is in range. This " + word +
               " holds no pairing key for it, so no key has been sent to it. If it is your card, tap it in the list "
               "to connect to it.";
    return "More than one Pocket card is in range: " + joined(names) +
           ". Tap yours in the list to connect to it, so this " + word + " does not pair with someone else's card.";
}

std::string notPaired(const std::optional<std::string>& pairedName, const std::optional<std::string>& pairedNickname,
                      const std::vector<std::string>& others, std::string_view deviceWord) {
    // The label falls back in order: nickname " Desk " gives "Desk", a blank nickname gives way to
    // pairedName, and with neither this general phrase stays.
    std::string label = "Your Pocket card";
    if (pairedNickname && !text::isBlank(*pairedNickname)) label = text::trimmed(*pairedNickname);
    else if (pairedName) label = *pairedName;
    return label + " did not answer. " + joined(others) + " " + (others.size() == 1 ? "is" : "are") +
           " in range but not paired with this " + std::string(deviceWord) +
           ", so nembit did not connect. To use one of them instead, tap it in the list.";
}

} // namespace nembit::PocketConnectionWording
