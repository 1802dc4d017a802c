/*
 * Parks the completion callback of each transcription and note writing under its recording's id
 * until the test calls the matching complete method. The factory from modelWait() leaves its
 * reaction and stop token in two shared fields, and the next transcribe call files them under its
 * recording, so a job's wait must be made just before that job is transcribed. The callbacks
 * capture this object, which must outlive them, and nothing here is locked.
 */
#include "ScriptedTranscriptionWork.h"

namespace nembit::test {

namespace {
class ScriptedModelWait final : public NoteGenerator::ModelWait {
public:
    void wait(const std::string&, const std::string&, NoteGenerator::Progress,
              std::function<void(Answer)> done) override {
        // Answers inside the call, so the transcription is already parked when wait() returns.
        done(Answer::ready);
    }
};
} // namespace

TranscriptionQueueWork ScriptedTranscriptionWork::work() {
    TranscriptionQueueWork w;
    w.transcribe = [this](const TranscriptionQueueItem& item, std::shared_ptr<NoteGenerator::Gate>,
                          std::shared_ptr<NoteGenerator::ModelWait> wait, TranscriptionQueueWork::Progress report,
                          std::function<void(NoteGenerator::Transcription)> done) {
        transcribeCalls.push_back(item.recordingId);
        modelWaitChanged[item.recordingId] = lastChanged_;
        stops[item.recordingId] = lastStop_;
        if (!waitForModel || !wait) {
            pendingTranscriptions_[item.recordingId] = std::move(done);
            return;
        }
        using Answer = NoteGenerator::ModelWait::Answer;
        // The callback is parked only once the wait answers; a stop answer instead finishes the
        // job at once as interrupted, leaving nothing for completeTranscription to find.
        wait->wait("openai_whisper-base", "fast", report, [this, id = item.recordingId, done](Answer answer) {
            if (answer != Answer::stop) {
                pendingTranscriptions_[id] = done;
                return;
            }
            NoteGenerator::Transcription interrupted;
            interrupted.interrupted = true;
            done(std::move(interrupted));
        });
    };
    w.writeNotes = [this](const TranscriptionQueueItem& item, NoteGenerator::Transcription,
                          TranscriptionQueueWork::Progress,
                          std::function<void(NoteGenerator::Outcome, TranscriptionQueueWork::Waveform)> done) {
        notesThemes[item.recordingId] = item.theme;
        pendingNotes_[item.recordingId] = std::move(done);
    };
    w.finish = [this](const TranscriptionQueueItem& item, const NoteGenerator::Outcome&,
                      const TranscriptionQueueWork::Waveform&) { finished.push_back(item.recordingId); };
    w.isReady = [this](const Uuid& id) { return gone.count(id) == 0; };
    w.hasNotes = [this](const Uuid& id) {
        ++hasNotesCalls;
        // Runs before the lookup, so a hook that changes `transcribed` affects this very answer.
        if (onHasNotes) onHasNotes(id);
        return transcribed.count(id) > 0;
    };
    w.track = [this](const Uuid& id, const std::optional<std::string>& text) { tracked[id] = text; };
    w.limit = [this] { return limit; };
    w.onDevice = [this] { return onDevice; };
    // Copied now, so `runs` must be set before work() is called; `limit` and `onDevice` are read
    // afresh at each ask.
    w.runs = runs;
    return w;
}

TranscriptionQueue::ModelWaitFactory ScriptedTranscriptionWork::modelWait() {
    return [this](std::function<void(std::optional<TranscriptionModelWait::State>)> changed, std::stop_token stop) {
        lastChanged_ = std::move(changed);
        lastStop_ = std::move(stop);
        return std::make_shared<ScriptedModelWait>();
    };
}

void ScriptedTranscriptionWork::completeTranscription(const Uuid& id, bool interrupted) {
    // Taken out and erased before it is called, so a callback that starts the same recording again
    // keeps its new entry. An id with nothing pending makes at() throw std::out_of_range.
    auto done = std::move(pendingTranscriptions_.at(id));
    pendingTranscriptions_.erase(id);
    NoteGenerator::Transcription t;
    t.transcript = interrupted ? "" : "words";
    t.interrupted = interrupted;
    done(std::move(t));
}

void ScriptedTranscriptionWork::completeNotes(const Uuid& id) {
    auto done = std::move(pendingNotes_.at(id));
    pendingNotes_.erase(id);
    done(NoteGenerator::Outcome{}, std::nullopt);
}

} // namespace nembit::test
