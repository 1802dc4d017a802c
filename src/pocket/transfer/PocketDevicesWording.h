#pragma once

#include "pocket/link/PocketFile.h"
#include "pocket/link/PocketLink.h"
#include "pocket/transfer/PocketLinkState.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

struct TranscriptionQueueProgress;

// The devices screen's sentences about the card and its files.
namespace PocketDevicesWording {

inline constexpr std::string_view usbTitle = "USB audio and mounted drives";
inline constexpr std::string_view usbHint =
    "A USB voice recorder plugged in over USB-C. A Pocket card appears as a drive only once USB access is switched "
    "on for it in Pocket's own app.";
inline constexpr std::string_view usbEmpty =
    "No audio files found on a mounted drive. Connect one to import its recordings.";
inline constexpr std::string_view deleteSwitch = "Delete recordings from the Pocket card after transfer";
inline constexpr std::string_view deleteTitle = "Delete this recording from the card?";
inline constexpr std::string_view deleteButton = "Delete from card";
inline constexpr std::string_view deleteHelp = "Delete from the card";
// The mark of a card file whose last copy failed: it is still to be copied.
inline constexpr std::string_view notCopiedMark = "Not copied yet";

// The line under "Pocket card".
std::string linkStatusText(const PocketLinkState& state, std::optional<PocketCopyRoute> route, bool keyAccepted,
                           std::optional<PocketAwaiting> awaiting);
// What the transfer and the transcription queue are doing, then what was not
// copied (`notCopied`, below); none when nothing.
std::optional<std::string> activityText(const std::optional<std::string>& autoSyncStatus, long long copiedCount,
                                        const TranscriptionQueueProgress& progress,
                                        const std::optional<std::string>& lastTransferNote,
                                        const std::optional<std::string>& notCopied = std::nullopt);
// "Recording " and the name of each listed file whose last copy failed, " was not copied. " and why; none when none.
std::optional<std::string> notCopiedText(const std::vector<PocketFile>& files,
                                         const std::map<std::string, std::string>& why);
// "Recording " and the file's name on the card.
std::string fileTitle(const PocketFile& file);
// The folder and the whole seconds; a length that is no finite number in range shows none.
std::string fileDetail(const PocketFile& file);
std::string deleteMessage(const PocketFile& file, std::string_view deviceWord);

} // namespace PocketDevicesWording

} // namespace nembit
