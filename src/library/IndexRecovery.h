#pragma once

#include "base/Date.h"
#include "library/AudioRecordingSession.h"
#include "library/RecordingIndexCodec.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// One element of the index array decoded on its own: a broken element gives
// no value instead of failing the whole array.
struct LossyRecord {
    std::optional<AudioRecordingSession> value;

    // Every element of a JSON array; nothing when the data is not a JSON array.
    static std::optional<std::vector<LossyRecord>> decodeArray(std::string_view bytes);
};

// Reads the index file at start-up. A file that exists but can't be read is
// left alone and blocks writes; one that reads but does not decode whole is
// moved aside (never overwritten) and the records that still decode are kept.
IndexLoad readIndex(const std::filesystem::path& indexFile, Date now);

// The first free set-aside name for the index:
// "<stem>.unreadable-<yyyyMMdd-HHmmss UTC>.json", then "-2.json", "-3.json"...
std::filesystem::path setAsideURL(const std::filesystem::path& indexFile, Date time);

// Points records at the audio actually present in the Recordings folder,
// repairs interrupted headers and recovers audio without a record; gives the
// new list, or nothing when nothing changed. Audio that a record places
// outside the Recordings and Dictations folders is never repaired. Audio
// named in `awaited` (the transcription queue's ids by audio file name) is
// recovered under its id, unless a record holds that id.
std::optional<std::vector<AudioRecordingSession>> reconcileRecordingsFolder(
    const std::vector<AudioRecordingSession>& held, const AppPaths& paths);
std::optional<std::vector<AudioRecordingSession>> reconcileRecordingsFolder(
    const std::vector<AudioRecordingSession>& held, const AppPaths& paths, Date now,
    const std::map<std::string, Uuid>& awaited = {});

// A record for one audio file in the Recordings folder that no record points
// at. `now` stands in when the file has no creation or change time.
AudioRecordingSession recoverOrphanAudio(const std::filesystem::path& file, Date now);

// Names our own capture, card and import code gives audio files, and names
// that start with a canonical upper-case UUID followed by "-" or ".".
bool isRecoverableAudioName(std::string_view fileName);

} // namespace nembit
