#pragma once

#include "base/Date.h"
#include "base/Uuid.h"
#include "library/sync/SyncKind.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class AppPaths;
struct AudioRecordingSession;
struct ClientFolder;

// Items that sync deleted here, kept for the user with their audio set aside.
// Nothing is held in memory: each call reads the notes file and writes it
// back whole. An entry that cannot be read is kept in the file as it stands,
// and a file that is no list of entries is moved aside, never written over.
class SyncRemovedStore {
public:
    struct Entry {
        SyncKind kind = SyncKind::recording;
        Uuid id;
        std::string title;
        Date removedAt;
        // The item's JSON as its own store file writes it.
        std::string payload;
        // The set-aside audio's file name inside the audio folder.
        std::optional<std::string> audioFile;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    // What came back of an item that sync delivered again.
    struct Reclaimed {
        // Where the set-aside audio now lies.
        std::optional<std::filesystem::path> audio;
        std::vector<std::string> attachmentFileNames;
        friend bool operator==(const Reclaimed&, const Reclaimed&) = default;
    };
    struct LooseAudio {
        std::size_t count = 0;
        std::uintmax_t bytes = 0;
        friend bool operator==(const LooseAudio&, const LooseAudio&) = default;
    };

    SyncRemovedStore(std::filesystem::path notesFile, std::filesystem::path audioDirectory);
    // Application Support/Sync/removed-by-sync.json and Documents/Removed by sync.
    static SyncRemovedStore atDefaultPlaces(const AppPaths& paths);

    // Newest first (equal times in file order); the entries that can be read.
    std::vector<Entry> entries() const;
    // Replaces any entry with the same id; false when the entry could not be
    // kept, and the caller must then keep the item itself.
    bool add(const Entry& entry) const;
    // Writes `entries` and the file's unreadable entries; false when it could not.
    bool save(const std::vector<Entry>& entries) const;

    // Keep a copy of each record; false when nothing could be kept, and the
    // caller must then keep the item itself.
    bool keepFolder(const ClientFolder& folder, Date at) const;
    // A conversation's payload is made by its store; the title is what the list shows.
    bool keepPayload(SyncKind kind, const Uuid& id, const std::string& title, std::string payload, Date at) const;

    // Moves the file into the audio folder; its kept name, or nothing when
    // there was no file or it could not be moved.
    std::optional<std::string> setAsideAudio(const std::filesystem::path& file) const;
    // Moves set-aside audio to `destination` unless that is taken; the
    // destination, or nothing.
    std::optional<std::filesystem::path> moveBack(const std::string& storedName,
                                                  const std::filesystem::path& destination) const;
    // Drops the entry of `id` and moves its audio to `destination` (when given).
    std::optional<Reclaimed> reclaim(const Uuid& id, const std::optional<std::filesystem::path>& destination) const;
    // Hands the first entry of `id` to `take`; the entry leaves the file only
    // when `take` answers true. False when there was no entry or it stayed.
    bool takeEntry(const Uuid& id, const std::function<bool(const Entry&)>& take) const;
    // A restored recording, with its audio back in `recordingsFolder` (or at
    // `localAudio`, the place of a copy still held here) and `updatedAt` = `now`.
    std::optional<AudioRecordingSession> restoreRecording(const Entry& entry,
                                                         const std::filesystem::path& recordingsFolder,
                                                         const std::optional<std::filesystem::path>& localAudio,
                                                         Date now) const;
    static std::optional<ClientFolder> restoreFolder(const Entry& entry, Date now);

    // Files in the audio folder that no entry names.
    LooseAudio looseAudio() const;
    bool isEmpty() const;
    // Deletes the audio folder and the notes file.
    void empty() const;

    const std::filesystem::path& notesFile() const { return notesFile_; }
    const std::filesystem::path& audioDirectory() const { return audioDirectory_; }

private:
    struct Contents;
    // Nothing when the file exists but cannot be read, or is no list and
    // could not be moved aside.
    std::optional<Contents> read() const;
    bool write(const Contents& contents) const;
    // Within the audio folder and named by a plain name only.
    std::optional<std::filesystem::path> storedAudio(const std::string& storedName) const;

    std::filesystem::path notesFile_;
    std::filesystem::path audioDirectory_;
};

// Size in bytes from the file's attributes; nothing when they cannot be read.
std::optional<std::uintmax_t> fileSizeOfItem(const std::filesystem::path& file);

} // namespace nembit
