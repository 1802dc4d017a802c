#pragma once

#include "transcription/TranscriptionQueue.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace nembit::test {

// The transcription queue's outside operations played by a test: every
// transcription and every note writing waits until the test completes it.
class ScriptedTranscriptionWork {
public:
    // Recordings whose audio is gone; every other one is ready.
    std::set<Uuid> gone;
    // Recordings that already have a transcript.
    std::set<Uuid> transcribed;
    int limit = 1;
    bool onDevice = true;
    // Transcriptions first wait for the model through the wait the queue hands them, as the
    // note pipeline's do; one the wait stops comes back interrupted.
    bool waitForModel = false;
    // Where the recordings' note runs are held; none: the jobs are the only runs.
    ProcessingTracker* runs = nullptr;

    // The last stage text each recording was given (none: cleared).
    std::map<Uuid, std::optional<std::string>> tracked;
    std::vector<Uuid> transcribeCalls;
    std::vector<Uuid> finished;
    // The template each recording's notes were asked for with.
    std::map<Uuid, std::string> notesThemes;
    int hasNotesCalls = 0;
    std::function<void(const Uuid&)> onHasNotes;
    // The reaction and stop of the model wait each started job was given.
    std::map<Uuid, std::function<void(std::optional<TranscriptionModelWait::State>)>> modelWaitChanged;
    std::map<Uuid, std::stop_token> stops;

    TranscriptionQueueWork work();
    TranscriptionQueue::ModelWaitFactory modelWait();

    bool isTranscribing(const Uuid& id) const { return pendingTranscriptions_.count(id) > 0; }
    bool isWriting(const Uuid& id) const { return pendingNotes_.count(id) > 0; }
    void completeTranscription(const Uuid& id, bool interrupted = false);
    void completeNotes(const Uuid& id);

private:
    std::map<Uuid, std::function<void(NoteGenerator::Transcription)>> pendingTranscriptions_;
    std::map<Uuid, std::function<void(NoteGenerator::Outcome, TranscriptionQueueWork::Waveform)>> pendingNotes_;
    std::function<void(std::optional<TranscriptionModelWait::State>)> lastChanged_;
    std::stop_token lastStop_;
};

} // namespace nembit::test
