#pragma once

#include "library/NoteGenerator.h"
#include "transcription/CloudSTTEngine.h"

namespace nembit {

class AppSettings;
class Executor;
class OnDeviceSpeechEngine;

// The note pipeline's place until the notes subsystem lands: a recording is transcribed on this
// computer (after the queue's model wait and gate, with speakers when the setting asks) and no
// notes are written, which the outcome says. A cloud engine mode goes through the cloud route when
// one is given, and a failed cloud route says why and transcribes on this computer; without a route
// those modes say they are not in this build.
class OnDeviceTranscriptionNotes final : public NoteGenerator {
public:
    struct CloudRoute {
        // The route a recording of the chosen mode really takes; main thread.
        std::function<TranscriptionEngineMode(TranscriptionEngineMode chosen)> effective;
        // Asks for the one-time permit to send this recording to the service; answers on the main thread.
        std::function<void(const std::filesystem::path&, std::function<void(bool allowed)>)> askUpload;
        // Blocking, off the main thread; throws whatever the route throws.
        std::function<CloudSTTEngine::Result(const std::filesystem::path&, TranscriptionEngineMode,
                                             const std::vector<std::string>& vocabulary,
                                             const std::optional<std::string>& whisperCode)>
            transcribe;
    };

    OnDeviceTranscriptionNotes(OnDeviceSpeechEngine& engine, AppSettings& settings, Executor& background,
                               CloudRoute cloud = {});

    void generate(Request request, Progress report, std::function<void(Outcome)> done) override;
    void transcribe(TranscribeRequest request, Progress report, std::function<void(Transcription)> done) override;
    void writeNotes(Transcription transcription, NotesRequest request, Progress report,
                    std::function<void(Outcome)> done) override;
    void apply(const Outcome& outcome, AudioRecordingSession& recording) const override;

private:
    // After the queue's model wait and gate; `problems` come first in the result (a cloud route's failure).
    void transcribeHere(TranscribeRequest request, Progress report, std::function<void(Transcription)> done,
                        std::vector<std::string> problems);
    void transcribeNow(const TranscribeRequest& request, const Progress& report,
                       std::function<void(Transcription)> done, std::vector<std::string> problems);
    void transcribeInCloud(TranscriptionEngineMode mode, TranscribeRequest request, Progress report,
                           std::function<void(Transcription)> done);

    OnDeviceSpeechEngine& engine_;
    AppSettings& settings_;
    Executor& background_;
    CloudRoute cloud_;
};

} // namespace nembit
