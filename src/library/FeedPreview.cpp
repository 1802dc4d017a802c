/*
 * Picks the action for a press on a feed row's play button and words the failures that can follow.
 * A press resolves to stop, play, download or refuse by the first condition that holds, and just
 * the refusal carries a sentence. The other functions build text from the title and the device
 * word, with downloadFailed doubling as the general answer for archive failures.
 */
#include "library/FeedPreview.h"

#include "app/PlatformWording.h"

namespace nembit {

namespace {
std::string quoted(std::string_view title) { return "\u201C" + std::string(title) + "\u201D"; }
// Built during static initialisation, so these functions must not be called from another file's
// static initialiser.
const std::string device(PlatformWording::deviceName);
} // namespace

FeedPreview::Action FeedPreview::action(const Uuid& tapped, const std::optional<Uuid>& playing,
                                        std::string_view title, bool audioExists, bool inArchive) {
    // Tested first, so a playing row can be stopped whatever has become of its file.
    if (playing && *playing == tapped) return {Action::Kind::stop, {}};
    if (audioExists) return {Action::Kind::play, {}};
    if (inArchive) return {Action::Kind::download, {}};
    return {Action::Kind::refuse, "The audio for " + quoted(title) + " is not on this " + device +
                                      " any more. Its note, summary and transcript are still here."};
}

std::string FeedPreview::downloadFailed(std::string_view title) {
    return "The audio for " + quoted(title) + " could not be downloaded from your archive. " +
           "Check the connection and try again.";
}

std::string FeedPreview::archiveFailure(ArchiveFailure failure, std::string_view title) {
    switch (failure) {
    case ArchiveFailure::needsKey:
        return "This audio is encrypted end to end. Turn on sync on this " + device + " to play it.";
    case ArchiveFailure::unreadable:
        return "The archived audio could not be decrypted with this " + device + "'s key, so nothing was kept.";
    case ArchiveFailure::noLongerBackedUp:
        return "The audio for " + quoted(title) +
               " is no longer backed up. It is still on the device that recorded it.";
    // Leaves the switch for the general sentence below, as would a value outside the enum.
    case ArchiveFailure::other:
        break;
    }
    return downloadFailed(title);
}

std::string FeedPreview::couldNotOpen(std::string_view title, std::string_view reason) {
    return "Could not play " + quoted(title) + ": " + std::string(reason);
}

std::string FeedPreview::couldNotStart(std::string_view title) {
    return "Could not play " + quoted(title) + ". This " + device + " did not start the audio.";
}

} // namespace nembit
