#pragma once

#include "base/Date.h"
#include "pocket/link/PocketLink.h"
#include "pocket/transfer/PocketLocationRecord.h"

#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// Every sentence about finding, forgetting and resetting the card, shared by
// the find-my-card window and the Pocket settings so both say the same.
namespace FindMyWording {

inline constexpr std::string_view keyExplanation =
    "The card takes commands only from a device that holds its pairing key. The key and the recordings travel over "
    "Bluetooth without encryption.";
inline constexpr std::string_view forgetTitle = "Forget this card";
inline constexpr std::string_view forgetConfirmTitle = "Forget this card on all your devices?";
inline constexpr std::string_view resetOnCard =
    "triple-click the side button, and the moment it blinks red, press and hold until the red stops, then let go "
    "when the light breathes blue. Letting go while it is still red stops the reset.";
inline constexpr std::string_view contactHint =
    "Add your phone or email to include it in the message you share when you are looking for the card.";
inline constexpr std::string_view noLocationTitle = "No location recorded yet";
inline constexpr std::string_view noLocationHint = "Location is recorded whenever your Pocket card is connected.";
// A public map page that centres on its "ll" parameter.
inline constexpr std::string_view mapLinkBase = "https://www.google.com/maps?ll=";

const std::string& resetInstructions();
std::string forgetConfirmMessage(bool sendsReset, std::string_view deviceWord);
// The forget question's note on what the reset would erase; empty for none.
std::string notYetCopiedNote(std::size_t count);
// While recordings come off the card the reset would cut the copy short.
inline constexpr std::string_view forgetWaitsForCopy = "Wait until the recordings have come off the card";
std::string forgetOutcomeText(PocketForgetOutcome outcome);
// What the forget controls show beside their button.
std::string forgetStatusText(std::optional<PocketForgetOutcome> outcome);
std::string proximityHint(bool connected);
std::string lostCardMessage(const std::string& cardName, const std::optional<PocketLocationRecord>& record,
                            const std::string& contact);
std::string relativeTime(Date moment, Date now);
// The map link of a coordinate: each number in its shortest exact decimal form.
std::string mapLink(double latitude, double longitude);
// The `geo:` link the desktop's map application opens.
std::string geoLink(double latitude, double longitude);
// The shortest decimal that reads back as the same double (52.5, not 52.500000).
std::string shortestDecimal(double value);

} // namespace FindMyWording

} // namespace nembit
