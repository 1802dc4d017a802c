#pragma once

#include "library/NoteGenerator.h"
#include "library/TranscriptionQueueItem.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

class AppSettings;
class ProcessingTracker;
class RecordingStore;

// Every outside effect of the transcription queue, so the queue itself knows
// nothing of engines, stores or settings. Each runs on the main thread; the
// two steps call back on the main thread.
struct TranscriptionQueueWork {
    using Progress = NoteGenerator::Progress;
    using Waveform = std::optional<std::vector<float>>;

    std::function<void(const TranscriptionQueueItem&, std::shared_ptr<NoteGenerator::Gate>,
                       std::shared_ptr<NoteGenerator::ModelWait>, Progress,
                       std::function<void(NoteGenerator::Transcription)>)>
        transcribe;
    // Saves the transcription on the recording, then writes the notes from it.
    std::function<void(const TranscriptionQueueItem&, NoteGenerator::Transcription, Progress,
                       std::function<void(NoteGenerator::Outcome, Waveform)>)>
        writeNotes;
    // Stores the notes and the waveform in the recording.
    std::function<void(const TranscriptionQueueItem&, const NoteGenerator::Outcome&, const Waveform&)> finish;
    // The recording exists and its audio is on disk.
    std::function<bool(const Uuid&)> isReady;
    // The recording already has a transcript.
    std::function<bool(const Uuid&)> hasNotes;
    // Shows the text as the recording's stage, or clears it with none.
    std::function<void(const Uuid&, const std::optional<std::string>&)> track;
    // How many jobs may be in flight (clamped by the queue).
    std::function<int()> limit;
    // Transcription runs on this computer.
    std::function<bool()> onDevice;
    // Where every note run on a recording is held, one at a time (the library's tracker in the app): a job
    // holds its recording's run, and waits while another run holds it. None: the jobs are the only runs.
    ProcessingTracker* runs = nullptr;

    // The engine a recording of the chosen mode really takes (a cloud mode without its key or consent
    // is transcribed on this computer).
    using EffectiveMode = std::function<TranscriptionEngineMode(TranscriptionEngineMode chosen)>;

    // The running app's operations over the library, the settings and the note pipeline.
    static TranscriptionQueueWork live(RecordingStore& store, ProcessingTracker& tracker, AppSettings& settings,
                                       NoteGenerator& notes, EffectiveMode effective);
};

} // namespace nembit
