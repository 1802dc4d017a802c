/*
 * Builds the sentences shown when a card is searched for, forgotten or reset, from the arguments
 * alone and without keeping state beyond one fixed text. The reset steps come from a single
 * constant, so the general instructions and each forget outcome give the same procedure. Both
 * kinds of location link format their numbers through shortestDecimal, and the lost-card message
 * reuses the map link.
 */
#include "pocket/transfer/FindMyWording.h"

#include "base/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace nembit::FindMyWording {

// The text is built on the first call and kept for the life of the program, so the returned
// reference stays valid.
const std::string& resetInstructions() {
    static const std::string text =
        std::string("To give the card a new key, or to someone else, copy its recordings to this device first, then "
                    "reset it. Forget this card sends a connected card the reset Pocket's own app sends to release a "
                    "card, and then says what the card did. On the card: ") +
        std::string(resetOnCard) +
        " Or, in Pocket's own app signed in to the account it was paired with: Settings, Reset Device. Each of the "
        "three erases the recordings on the card. While the light blinks or breathes blue, the next device to "
        "connect pairs with it, so keep devices that hold the old key away. Holding the side button for 5 seconds "
        "only turns the card off or on.";
    return text;
}

// Only the variant that sends the reset warns that recordings are erased; without it the card
// keeps both its recordings and its key.
std::string forgetConfirmMessage(bool sendsReset, std::string_view deviceWord) {
    if (!sendsReset)
        return "Removes the card's pairing key and name from every device signed in to your account. The card itself "
               "still accepts that key from any device that holds it, until the card is reset.";
    return "Removes the card's pairing key and name from every device signed in to your account, and sends the card "
           "the reset Pocket's own app sends to release a card. Copy the card's recordings to this " +
           std::string(deviceWord) + " first: the reset erases them.";
}

// Zero gives an empty string, so a caller can tell that there is nothing to add; one has its own
// singular sentence.
std::string notYetCopiedNote(std::size_t count) {
    if (count == 0) return {};
    if (count == 1) return "1 recording listed on the card is not in your library yet.";
    return std::to_string(count) + " recordings listed on the card are not in your library yet.";
}

// Each lead ends in a colon and a space because the reset steps, which begin in lower case, are
// joined straight onto it. A new outcome needs its own case, or the text would start with the bare
// steps.
std::string forgetOutcomeText(PocketForgetOutcome outcome) {
    std::string_view lead;
    switch (outcome) {
    case PocketForgetOutcome::nothingSent:
        lead = "Nothing was sent to the card, because nembit could not reach it. It still accepts its key from any "
               "device that holds it, until it is reset. On the card: ";
        break;
    case PocketForgetOutcome::heldBack:
        lead = "Nothing was sent to the card. It connected after nembit asked, and the question had not said that the "
               "reset erases its recordings. It still accepts its key from any device that holds it, until it is "
               "reset. On the card: ";
        break;
    case PocketForgetOutcome::cardEndedLink:
        lead = "nembit sent the card the reset Pocket's own app sends to release a card, and the card ended the "
               "connection. Check its light: blinking blue means it is ready to pair, and the next device to connect "
               "pairs with it. If the light is not blinking blue, reset it on the card: ";
        break;
    case PocketForgetOutcome::unconfirmed:
        lead = "nembit sent the card the reset Pocket's own app sends to release a card, but the card did not end the "
               "connection, which is how it answers that reset. It may still hold its key. Reset it on the card: ";
        break;
    }
    return std::string(lead) + std::string(resetOnCard);
}

// Before any forget attempt there is no outcome, and the general reset instructions stand in its
// place.
std::string forgetStatusText(std::optional<PocketForgetOutcome> outcome) {
    return outcome ? forgetOutcomeText(*outcome) : resetInstructions();
}

std::string proximityHint(bool connected) {
    return connected ? "Walk around to track distance by signal strength."
                     : "Bring the card into Bluetooth range to scan.";
}

std::string shortestDecimal(double value) {
    char buffer[64];
    // Without a precision, to_chars writes the fewest digits that read back as the same double,
    // and it ignores the locale. A decimal comma would otherwise collide with the comma between
    // the coordinates. It adds no terminating zero, so the length comes from result.ptr.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string mapLink(double latitude, double longitude) {
    return std::string(mapLinkBase) + shortestDecimal(latitude) + "," + shortestDecimal(longitude);
}

// Latitude comes first: 52.5 and 13.4 give "geo:52.5,13.4".
std::string geoLink(double latitude, double longitude) {
    return "geo:" + shortestDecimal(latitude) + "," + shortestDecimal(longitude);
}

std::string lostCardMessage(const std::string& cardName, const std::optional<PocketLocationRecord>& record,
                            const std::string& contact) {
    std::vector<std::string> lines{"Looking for my " + cardName + ", a card-sized voice recorder."};
    if (record) {
        // The address is optional within a record, but the coordinates are not, so a record
        // without an address still yields the map line.
        if (record->address && !record->address->empty()) lines.push_back("Last seen near: " + *record->address);
        lines.push_back("Map: " + mapLink(record->latitude, record->longitude));
    }
    // Trimming first means a contact of only spaces leaves the line out instead of ending the
    // message with an empty request.
    const std::string who = text::trimmed(contact);
    if (!who.empty()) lines.push_back("If found, please contact: " + who);
    std::string out;
    for (const auto& line : lines) {
        // The break goes before each line but the first, so the message has no trailing newline.
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

std::string relativeTime(Date moment, Date now) {
    // Positive when the moment lies in the past.
    const double seconds = now.secondsSince(moment);
    // Far past or a broken clock: the largest band, never an overflow.
    const long long n = std::isfinite(seconds) ? static_cast<long long>(std::clamp(seconds, -1e15, 1e15)) : 0;
    // A moment in the future gives a negative count and also ends up here, as does a difference
    // that is not finite.
    if (n < 60) return "Just now";
    // Whole division rounds down: 119 seconds is "1m ago", 3599 is "59m ago", and 3600 moves on to
    // "1h ago".
    if (n < 3600) return std::to_string(n / 60) + "m ago";
    if (n < 86400) return std::to_string(n / 3600) + "h ago";
    return std::to_string(n / 86400) + "d ago";
}

} // namespace nembit::FindMyWording
