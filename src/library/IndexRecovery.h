#pragma once

#include "base/Date.h"
#include "library/AudioRecordingSession.h"
#include "library/RecordingIndexCodec.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

class AppPaths;

// What reading the recording index at start-up gave.
struct IndexLoad {
    std::vector<AudioRecordingSession> recordings;
    // Where an unreadable index file was moved; none when it was not moved.
    std::optional<std::filesystem::path> setAside;
    // How many records of a set-aside file could not be decoded.
    int unreadableRecords = 0;
    // The index file must not be written during this launch.
    bool writesBlocked = false;
    // The bytes of each record as read, parallel to `recordings` (empty where
    // a record must be encoded again); lets the first save skip re-encoding.
    // Not part of equality.
    std::vector<RecordPiece> pieces;

    // The sentence printed after "[RecordingStore] " when the index was set aside or blocked.
    std::string report() const;
    bool operator==(const IndexLoad& other) const;
};

// Reads the index file at start-up.
IndexLoad readIndex(const std::filesystem::path& indexFile, Date now);

// Points records at the audio actually present in the Recordings folder,
// repairs interrupted headers and recovers audio without a record; gives the
// new list, or nothing when nothing changed.
std::optional<std::vector<AudioRecordingSession>> reconcileRecordingsFolder(
    const std::vector<AudioRecordingSession>& held, const AppPaths& paths);

} // namespace nembit
