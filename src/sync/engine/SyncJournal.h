#pragma once

#include "base/Date.h"
#include "base/Uuid.h"
#include "library/AudioRecordingSession.h"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace nembit {

// The per-kind change journal of sync. The recording store asks it what a save changed.
class SyncJournal {
public:
    struct RecordingDiff {
        // The record with its changed list elements stamped and `updatedAt` = the save time.
        AudioRecordingSession record;
        std::set<std::string> changedKeys;
        std::map<std::string, std::map<Uuid, Date>> removed;
    };

    // What changed in `current` since `snapshot` (none: a new record), leaving
    // out the device-local keys; nothing when nothing synced changed or the
    // record cannot be encoded.
    static std::optional<RecordingDiff> recordingDiff(const AudioRecordingSession* snapshot,
                                                      const AudioRecordingSession& current, Date now);
};

} // namespace nembit
