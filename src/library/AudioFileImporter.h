#pragma once

#include "base/Error.h"
#include "base/Uuid.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

class Clock;
class Executor;
class NoteGenerator;
class ProcessingTracker;
class RecordingStore;

enum class AudioFileImportFailure { unreadableFile, unsupportedAudio, notAdded };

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
    // The copy, measured, before anything reaches the library.
    struct PreparedCopy {
        std::filesystem::path copy;
        std::string title;
        double duration = 0;
        std::int64_t fileSizeBytes = 0;
        std::optional<std::vector<float>> waveform;
    };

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
    static constexpr int kWaveformBuckets = 36;

};

} // namespace nembit
