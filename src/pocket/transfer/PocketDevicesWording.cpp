/*
 * Turns the link state, copy progress and card listing into the text shown for Pocket devices. The
 * functions keep no state and work only from their arguments. Where several messages could apply,
 * the order of the checks decides which one shows. An empty optional means there is no line to
 * show, and a missing or unusable number falls back to text without it.
 */
#include "pocket/transfer/PocketDevicesWording.h"

#include "transcription/TranscriptionQueue.h"
#include "transcription/TranscriptionQueueWording.h"

#include <cmath>
#include <limits>

namespace nembit::PocketDevicesWording {

std::string linkStatusText(const PocketLinkState& state, std::optional<PocketCopyRoute> route, bool keyAccepted,
                           std::optional<PocketAwaiting> awaiting) {
    using K = PocketLinkState::Kind;
    // The route and the accepted key matter only while connected, and the awaiting reason only
    // while not connected. A running copy takes precedence over the pairing note.
    switch (state.kind) {
    case K::connected:
        if (route == PocketCopyRoute::bluetooth) return "Copying from " + state.text + " over Bluetooth";
        if (route == PocketCopyRoute::wifi) return "Copying from " + state.text + " over its Wi-Fi";
        return "Connected to " + state.text + " over Bluetooth" + (keyAccepted ? " and paired with your key" : "");
    case K::transferring: {
        // Without a total of at least 1 there is no percentage to give, and a zero would be
        // divided by.
        if (!state.expected || *state.expected < 1) return "Transferring…";
        const double percent = static_cast<double>(state.received) / static_cast<double>(*state.expected) * 100.0;
        // Cut off, not rounded: 999 of 1000 shows 99%, so a nearly finished transfer does not read
        // as 100%.
        return "Transferring " + std::to_string(static_cast<long long>(std::trunc(percent))) + "%";
    }
    case K::failed: return state.text;
    case K::notConnected:
        if (awaiting == PocketAwaiting::recording) return "The card is recording. It copies when you stop.";
        if (awaiting == PocketAwaiting::cardEnded) return "The card ended the connection.";
        return "Not connected";
    case K::connecting: return "Connecting over Bluetooth…";
    }
    return "Not connected";
}

std::optional<std::string> activityText(const std::optional<std::string>& autoSyncStatus, long long copiedCount,
                                        const TranscriptionQueueProgress& progress,
                                        const std::optional<std::string>& lastTransferNote,
                                        const std::optional<std::string>& notCopied) {
    // A sync status hides everything else, including the recordings that were not copied.
    if (autoSyncStatus) return autoSyncStatus;
    auto line = TranscriptionQueueWording::transferLine(copiedCount, progress);
    // The last transfer's note shows only when the queue wording has no line of its own.
    if (!line) line = lastTransferNote;
    if (!notCopied) return line;
    return line ? *line + " " + *notCopied : *notCopied;
}

// Sentences follow the order of the files, not of the map. A reason whose id matches no file is
// ignored, and if none match the result stays empty.
std::optional<std::string> notCopiedText(const std::vector<PocketFile>& files,
                                         const std::map<std::string, std::string>& why) {
    std::optional<std::string> text;
    if (why.empty()) return text;
    for (const PocketFile& file : files) {
        const auto found = why.find(file.id());
        if (found == why.end()) continue;
        // The space goes only between sentences, so the first one starts without it.
        text = (text ? *text + " " : std::string()) + "Recording " + file.timestamp + " was not copied. " + found->second;
    }
    return text;
}

std::string fileTitle(const PocketFile& file) { return "Recording " + file.timestamp; }

std::string fileDetail(const PocketFile& file) {
    // The card states the length; a broken listing must not make the row convert nonsense.
    const double seconds = file.seconds;
    // Converting NaN, infinity or a value too large for long long is undefined behaviour, so such
    // lengths, and negative ones, leave just the date. The bound lies well inside the range of
    // long long.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9.0e15) return file.date;
    // The fraction is dropped: 61.9 seconds shows as "61s".
    return file.date + " · " + std::to_string(static_cast<long long>(seconds)) + "s";
}

// The copy status is not known here, so the warning is worded as a condition.
std::string deleteMessage(const PocketFile& file, std::string_view deviceWord) {
    return "Recording " + file.timestamp + " is erased from the Pocket card. If it has not been transferred to this " +
           std::string(deviceWord) + " it exists nowhere else, and this cannot be undone.";
}

} // namespace nembit::PocketDevicesWording
