#pragma once

#include "base/Date.h"
#include "base/Uuid.h"
#include "library/AudioRecordingSession.h"
#include "library/sync/JSONValue.h"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace nembit {

// What a save of the recording store changed, for sync.
class RecordingSync {
public:
    struct Changes {
        // The record with its changed list elements stamped and `updatedAt` = the save time.
        AudioRecordingSession record;
        std::set<std::string> changedKeys;
        std::map<std::string, std::map<Uuid, Date>> removed;
    };

    // What changed in `current` since `snapshot` (none: a new record), leaving
    // out the device-local keys; nothing when nothing synced changed or the
    // record cannot be encoded.
    static std::optional<Changes> changes(const AudioRecordingSession* snapshot, const AudioRecordingSession& current,
                                          Date now);
    // SyncCoding::jsonObject of the record, local keys included, with its
    // word list (most of a long recording) made into values directly.
    static JSONValue::Object jsonObject(const AudioRecordingSession& record);
};

} // namespace nembit
