/*
 * Builds the confirmation text for deleting a recording, with one wording for a synced computer
 * and another for an unsynced one.
 */
#include "library/RecordingDeletion.h"

#include "app/PlatformWording.h"

namespace nembit {

const std::string RecordingDeletion::title = "Delete this recording?";
const std::string RecordingDeletion::shareLinksNote =
    "Private links you made stay open until they expire or you turn them off.";

std::string RecordingDeletion::message(const std::string& recordingTitle, bool syncIsOn) {
    const std::string computer = std::string(PlatformWording::deviceName);
    // No full stop here: the sentence runs on into ", with its audio", while each note below ends
    // its own sentence.
    const std::string place = syncIsOn ? "goes from this " + computer + " and from your other devices that sync"
                                       : "goes from this " + computer;
    // Must follow the same flag as the place above, since only synced devices keep a copy.
    const std::string note = syncIsOn ? "Your other devices keep a copy in Removed by sync until it is emptied there."
                                      : "This cannot be undone.";
    return "\u201C" + recordingTitle + "\u201D " + place + ", with its audio, photos, transcript and notes. " + note +
           " Anything already in your archive or sent to Teams is not affected. " + shareLinksNote;
}

} // namespace nembit
