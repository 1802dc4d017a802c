#pragma once

#include "base/Error.h"
#include "base/Uuid.h"
#include "library/AudioRecordingSession.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

class AppSettings;
class Clock;
class Executor;
class NoteGenerator;
class ProcessingTracker;
class RecordingStore;

enum class AudioFileImportFailure { unreadableFile, unsupportedAudio, notAdded, deleted, libraryDiskFull };

// The import's own failures; what() is the sentence the user sees.
class AudioFileImportError : public CaseError<AudioFileImportFailure> {
public:
    explicit AudioFileImportError(AudioFileImportFailure failure);
    static std::string sentence(AudioFileImportFailure failure);
};

// Turns an audio file from outside the library into a recording: copies it
// into the Recordings folder under a name of its own, measures it, adds the
// session to the store, runs the note pipeline on the copy and saves the
// outcome. The file work runs on the background executor, the store and the
// tracker are touched on the main executor.
class AudioFileImporter {
public:
    using StatusSink = std::function<void(const std::string&)>;
    // Either the recording as finally saved with what went wrong on the way
    // (the transcription's and the notes' problems), or the failure: an
    // AudioFileImportError, or the file system's error when the Recordings
    // folder cannot be made.
    using Completion =
        std::function<void(std::optional<AudioRecordingSession>, std::vector<std::string> problems, std::exception_ptr)>;

    struct Dependencies {
        std::filesystem::path recordingsFolder;
        RecordingStore& store;
        ProcessingTracker& tracker;
        NoteGenerator& notes;
        AppSettings& settings;
        Clock& clock;
        // Where the copy and the measuring run.
        Executor& background;
        // New ids for the recording and the copy's name; random when unset.
        std::function<Uuid()> newId;
    };

    // The copy, measured, before anything reaches the library.
    struct PreparedCopy {
        std::filesystem::path copy;
        std::string title;
        double duration = 0;
        std::int64_t fileSizeBytes = 0;
        std::optional<std::vector<float>> waveform;
    };

    explicit AudioFileImporter(Dependencies deps);

    // Copies, measures and adds the recording, then writes its transcript and
    // notes. Status texts go to `status` and `done` runs on the main executor;
    // a failure before the recording is added leaves nothing in the library.
    void importFile(const std::filesystem::path& source, std::optional<Uuid> folderId, StatusSink status,
                    Completion done);

    // Steps that run off the main thread: make the folder, copy under a free
    // name, measure. Throws as importFile reports; leaves no copy behind.
    static PreparedCopy prepareCopy(const std::filesystem::path& source, const std::filesystem::path& recordingsFolder,
                                    const Clock& clock, const std::function<Uuid()>& newId = &Uuid::random);

    // "Team call.mp3" -> "Team call"; "Imported audio" when nothing is left.
    static std::string titleFor(const std::filesystem::path& source);
    // The source's extension with its case, or "m4a" when it has none.
    static std::string extensionFor(const std::filesystem::path& source);

    static constexpr const char* kStage = "Transcribing imported audio\u2026";
    static constexpr const char* kDeviceName = "Imported audio";

private:
    void addAndTranscribe(PreparedCopy prepared, std::optional<Uuid> folderId, StatusSink status, Completion done);

    Dependencies deps_;
};

} // namespace nembit
