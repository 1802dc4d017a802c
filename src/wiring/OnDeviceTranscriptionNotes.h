#pragma once

#include "library/NoteGenerator.h"

namespace nembit {

class AppSettings;
class Executor;
class OnDeviceSpeechEngine;

// The note pipeline's place until the notes subsystem lands: a recording is transcribed on this
// computer (after the queue's model wait and gate, with speakers when the setting asks) and no
// notes are written, which the outcome says. Other engine modes are not in this build and say so.
class OnDeviceTranscriptionNotes final : public NoteGenerator {
public:
    OnDeviceTranscriptionNotes(OnDeviceSpeechEngine& engine, AppSettings& settings, Executor& background);

    void generate(Request request, Progress report, std::function<void(Outcome)> done) override;
    void transcribe(TranscribeRequest request, Progress report, std::function<void(Transcription)> done) override;
    void writeNotes(Transcription transcription, NotesRequest request, Progress report,
                    std::function<void(Outcome)> done) override;
    void apply(const Outcome& outcome, AudioRecordingSession& recording) const override;

private:
    void transcribeNow(const TranscribeRequest& request, const Progress& report,
                       std::function<void(Transcription)> done);

    OnDeviceSpeechEngine& engine_;
    AppSettings& settings_;
    Executor& background_;
};

} // namespace nembit
