#pragma once

#include <string>

namespace nembit {

struct AudioRecordingSession;

// Sync's words about a recording.
class SyncWording {
public:
    // One line on where the recording's audio is archived. `canArchiveRecording`:
    // whether the archiver could seal it again now, which decides the words for
    // an old unencrypted copy.
    static std::string archiveStatus(const AudioRecordingSession& recording, bool canArchiveRecording);
};

} // namespace nembit
