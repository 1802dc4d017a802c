/*
 * Decides what a tap on a recording's preview control does and words the messages for audio that
 * cannot be had; it only returns values and leaves playing and downloading to the caller.
 */
#include "outputs/FeedPreview.h"

#include "app/PlatformWording.h"

namespace nembit {

PreviewAction FeedPreview::action(const Uuid& recordingId, const std::optional<Uuid>& playingId,
                                  const std::string& title, bool audioIsLocal, bool canDownload) {
    // Tested first, so tapping the playing recording stops it even when its audio is local. If
    // another recording plays, the checks below decide.
    if (playingId && *playingId == recordingId) return PreviewAction::stop();
    if (audioIsLocal) return PreviewAction::play();
    if (canDownload) return PreviewAction::download();
    return PreviewAction::refuse("The audio for \u201C" + title + "\u201D is not on this " +
                                 std::string(PlatformWording::deviceName) +
                                 " any more. Its note, summary and transcript are still here.");
}

std::string FeedPreview::downloadFailedMessage(const std::string& title) {
    return "The audio for \u201C" + title + "\u201D could not be downloaded from your archive. "
           "Check the connection and try again.";
}

} // namespace nembit
