#pragma once

namespace nembit {

struct AudioRecordingSession;

// Whether one recording's audio can go to the archive now.
class ArchivePolicy {
public:
    // `canArchive`: archiving is on and its destination usable. The audio is
    // always sealed before it leaves, so the library key is needed on either
    // route, and there must be a local file to send.
    static bool canArchiveRecording(bool canArchive, bool hasLibraryKey, const AudioRecordingSession& recording);
};

} // namespace nembit
