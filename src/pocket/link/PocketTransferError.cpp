/*
 * Turns each way a card transfer can fail into a case paired with a finished English sentence.
 * Failures with details have their own factory, which folds the firmware, reply lines or byte
 * counts into the text, and the fixed sentences share one switch. The sentence goes to the base
 * Error while the case stays beside it for code to branch on.
 */
#include "pocket/link/PocketTransferError.h"

#include <algorithm>

namespace nembit {

PocketTransferError PocketTransferError::linkUnavailable(std::string sentence) {
    return {Case::linkUnavailable, std::move(sentence)};
}

PocketTransferError PocketTransferError::sessionRefused(std::optional<std::string> firmware) {
    std::string s = "The card refused the session.";
    if (firmware) s += " It reports firmware " + *firmware + ".";
    return {Case::sessionRefused, s + " Nothing can be fetched until it accepts one."};
}

PocketTransferError PocketTransferError::listingUnreadable(std::vector<std::string> lines) {
    std::string said;
    // At most three lines are quoted: A, B, C and D give "A / B / C".
    for (std::size_t i = 0; i < std::min<std::size_t>(3, lines.size()); ++i) {
        if (i) said += " / ";
        said += lines[i];
    }
    // Reached with no lines at all, and also with a single empty one.
    if (said.empty()) said = "nothing";
    return {Case::listingUnreadable,
            "The card answered the listing in a shape nembit could not read, so nothing was saved. It said: " + said};
}

PocketTransferError PocketTransferError::stalled(std::int64_t received, std::optional<std::int64_t> stated) {
    std::string s = "The transfer stopped part way: " + std::to_string(received) + " bytes";
    // With 500 received and 2000 stated the text reads "500 bytes of 2000 arrived"; without a
    // stated size it reads "500 bytes arrived".
    if (stated) s += " of " + std::to_string(*stated);
    return {Case::stalled,
            s + " arrived and then nothing more. The recording is still on the card, so it can be fetched again."};
}

PocketTransferError PocketTransferError::truncated(std::int64_t received, std::int64_t stated) {
    return {Case::truncated, "The transfer ended early: " + std::to_string(received) + " of " +
                                 std::to_string(stated) +
                                 " bytes arrived. The recording is still on the card, so it can be fetched again."};
}

PocketTransferError PocketTransferError::plain(Case which) {
    switch (which) {
    case Case::busy:
        return {which, "The Bluetooth link is already busy. Wait for the run in progress to finish, then try again."};
    case Case::noCommandCharacteristic:
        return {which, "The card connected but offers nowhere to send a command, so this firmware does not speak the "
                       "protocol nembit was built for."};
    case Case::noAudioCharacteristic:
        return {which, "The card connected but offers no audio channel, so there is nothing to transfer over."};
    case Case::sessionUnanswered:
        return {which, "The card did not answer the handshake, so nothing after it would mean anything. It may be "
                       "held by another app, or this firmware may not speak the protocol."};
    case Case::listingUnanswered:
        return {which, "The card accepted the session and then did not answer when asked what it is holding."};
    case Case::nothingOnCard: return {which, "Nothing on the card to transfer."};
    case Case::nothingArrived: return {which, "The card agreed to the transfer and then sent no audio at all."};
    case Case::cannotWriteFile: return {which, "Could not write the transferred audio to this computer."};
    // A case that needs details, such as stalled, has no fixed sentence here. It comes back as
    // linkUnavailable, so which() then differs from the argument.
    default: return {Case::linkUnavailable, "The card link is unavailable."};
    }
}

} // namespace nembit
