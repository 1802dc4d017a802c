#pragma once

#include <string>

namespace nembit {

// The confirmation shown before a recording is deleted.
class RecordingDeletion {
public:
    static const std::string title;
    static const std::string shareLinksNote;

    // `syncIsOn`: whether sync is turned on for this computer, so that the
    // text says the other devices lose the recording too.
    static std::string message(const std::string& recordingTitle, bool syncIsOn);
};

} // namespace nembit
