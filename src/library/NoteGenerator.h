#pragma once

#include "app/TranscriptionEngineMode.h"
#include "base/Uuid.h"
#include "library/SpeakerSegment.h"
#include "library/WordTimestamp.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

struct AudioRecordingSession;
struct SummaryResult;

// The note pipeline after a recording: transcribes the audio, then writes the
// notes (or skips them when asked to).
class NoteGenerator {
public:
    struct Transcription;
    struct Request {
        std::filesystem::path audioFile;
        std::optional<Uuid> clientFolderId;
        // The summary template's name.
        std::string templateName;
        // Calendar attendees, for naming speakers.
        std::vector<std::string> attendees;
        // Off: transcribe only.
        bool writeNotes = true;
        // The engine the user picked for this recording; none uses the setting. A pick asks consent
        // again even where it was declined before.
        std::optional<TranscriptionEngineMode> engine{};
        // Called on the main thread with the transcription before the notes are asked for, so
        // the caller saves it with applyTranscription: a quit, crash or failure while the notes
        // are written then leaves the transcript in place.
        std::function<void(const Transcription&)> transcribed{};
    };

    // What the pipeline made. It never fails: problems are sentences here.
    struct Outcome {
        std::string transcript;
        std::optional<std::vector<WordTimestamp>> timestamps;
        std::vector<SpeakerSegment> speakers;
        // The written notes; none when they were not asked for.
        std::shared_ptr<const SummaryResult> summary;
        std::optional<std::string> detectedTemplate;
        std::optional<Uuid> detectedFolderId;
        std::vector<std::string> problems;
        bool summarySkipped = false;
        // The recording's template when the notes were asked for, when the library holds it: applied later,
        // they leave a template picked since then, and the notes its own run writes, as they stand.
        std::optional<std::string> recordingTemplate{};
    };

    // Stage texts for the screen, on the main thread.
    using Progress = std::function<void(const std::string& stage)>;

    // The transcription step's result, before any notes.
    struct Transcription {
        std::string transcript;
        std::optional<std::vector<WordTimestamp>> timestamps;
        std::vector<SpeakerSegment> speakers;
        std::vector<std::string> problems;
        std::vector<std::string> vocabulary;
        // The step gave up because its job was withdrawn while it waited for the model.
        bool interrupted = false;
        // The recording's template as the transcription began, when the library holds it.
        std::optional<std::string> recordingTemplate{};
    };

    // What the transcription queue lends the transcription step so that one
    // on-device transcription runs at a time. Callers pair every granted
    // permit with one release.
    class Gate {
    public:
        virtual ~Gate() = default;
        virtual bool tryAcquire() = 0;
        // `granted` runs once the permit is this caller's: at once when one is free.
        virtual void acquire(std::function<void()> granted) = 0;
        virtual void release() = 0;
    };

    // The queue's wait for the on-device model, called before transcribing on
    // this computer. `done` gets whether the transcription may go ahead: with
    // the model on the disk, or without it after the wait gave up on it (the
    // transcription then fetches nothing, so the wait alone decides when a
    // download is tried again).
    class ModelWait {
    public:
        enum class Answer { stop, ready, withoutModel };
        virtual ~ModelWait() = default;
        virtual void wait(const std::string& model, const std::string& displayName, Progress report,
                          std::function<void(Answer)> done) = 0;
    };

    struct TranscribeRequest {
        std::filesystem::path audioFile;
        // Its custom words join the vocabulary.
        std::optional<Uuid> clientFolderId;
        // None: the engine setting.
        std::optional<TranscriptionEngineMode> engine;
        std::shared_ptr<Gate> gate;
        std::shared_ptr<ModelWait> modelWait;
    };

    struct NotesRequest {
        // The recording's audio, by which the library's recording is found: a template picked for it while
        // it was transcribed is the one its notes follow.
        std::filesystem::path audioFile{};
        std::string templateName;
        std::vector<std::string> attendees;
        std::optional<Uuid> clientFolderId;
        // Off: the outcome holds the transcription and no summary.
        bool autoSummarize = true;
    };

    virtual ~NoteGenerator() = default;
    // `done` runs on the main thread.
    virtual void generate(Request request, Progress report, std::function<void(Outcome)> done) = 0;
    // The two steps of `generate` apart, so the queue can start the next
    // transcription while notes are written. Neither fails; `done` runs on the main thread.
    virtual void transcribe(TranscribeRequest request, Progress report, std::function<void(Transcription)> done) = 0;
    virtual void writeNotes(Transcription transcription, NotesRequest request, Progress report,
                            std::function<void(Outcome)> done) = 0;
    // Writing the result into the recording, in two steps saved apart: the
    // transcription as soon as it is made (transcript, word times, speakers),
    // then the notes (speaker names, notes, the detected folder when it has
    // none, and the suggested title when its title counts as automatic).
    virtual void applyTranscription(const Transcription& transcription, AudioRecordingSession& recording) const = 0;
    virtual void applyNotes(const Outcome& outcome, AudioRecordingSession& recording) const = 0;
};

} // namespace nembit
