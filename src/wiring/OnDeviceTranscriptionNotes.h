#pragma once

#include "library/NoteGenerator.h"

namespace nembit {

class AppSettings;
class Executor;
class OnDeviceSpeechEngine;

// The note pipeline's place until the notes subsystem lands: a recording is transcribed on this
// computer (with speakers when the setting asks) and no notes are written, which the outcome says.
// Other engine modes are not in this build and say so.
class OnDeviceTranscriptionNotes final : public NoteGenerator {
public:
    OnDeviceTranscriptionNotes(OnDeviceSpeechEngine& engine, AppSettings& settings, Executor& background);

    void generate(Request request, Progress report, std::function<void(Outcome)> done) override;
    // With the queue's model wait and gate: waits for the model, then for the gate's permit.
    void transcribe(TranscribeRequest request, Progress report, std::function<void(Transcription)> done) override;
    void writeNotes(Transcription transcription, NotesRequest request, Progress report,
                    std::function<void(Outcome)> done) override;
    void apply(const Outcome& outcome, AudioRecordingSession& recording) const override;

private:
    // Transcribes on the background executor; `done` runs on the main thread.
    void transcribeHere(const std::filesystem::path& audio, Progress report, std::function<void(Transcription)> done);
    Outcome outcomeOf(Transcription transcription, bool notesAsked) const;

    OnDeviceSpeechEngine& engine_;
    AppSettings& settings_;
    Executor& background_;
};

} // namespace nembit
