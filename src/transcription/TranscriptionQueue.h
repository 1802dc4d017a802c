#pragma once

#include "base/Signal.h"
#include "library/TranscriptionQueueItem.h"
#include "transcription/TranscriptionModelWait.h"
#include "transcription/TranscriptionQueueWork.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace nembit {

class Clock;
class RecordingStore;
struct AudioRecordingSession;
class TranscriptionGate;
class TranscriptionQueueLedger;

struct TranscriptionQueueProgress {
    std::int64_t transcribing = 0;
    std::int64_t writing = 0;
    std::int64_t waiting = 0;
    std::int64_t done = 0;
    std::int64_t total = 0;
    bool held = false;
    friend bool operator==(const TranscriptionQueueProgress&, const TranscriptionQueueProgress&) = default;
};

struct TranscriptionQueuePolicy {
    // A saved item whose job was started this many times is not resumed.
    static constexpr std::int64_t maxAttempts = 3;
    static constexpr int minSimultaneous = 1;
    static constexpr int maxSimultaneous = 3;
};

// Transcribes saved recordings and writes their notes in the background, a
// few at a time in the order they were queued, and remembers across quits
// what is still to do. Main thread; the app's quit (mainLoopStopped) is made
// on it too.
class TranscriptionQueue {
public:
    enum class Stage { waiting, transcribing, writing, waitingForModel };

    static constexpr const char* waitingText = "Waiting to be transcribed";
    static constexpr const char* writingText = "Writing the notes\u2026";

    // Makes the model wait one job hands to `transcribe`: the queue's wait for
    // the on-device model, telling `changed` each state it passes through and
    // none when it is over, ended early (the transcription then comes back
    // interrupted) once `stop` is requested.
    using ModelWaitFactory = std::function<std::shared_ptr<NoteGenerator::ModelWait>(
        std::function<void(std::optional<TranscriptionModelWait::State>)> changed, std::stop_token stop)>;

    TranscriptionQueue(TranscriptionQueueLedger& ledger, TranscriptionQueueWork work, ModelWaitFactory modelWait,
                       Clock& clock);
    ~TranscriptionQueue();
    TranscriptionQueue(const TranscriptionQueue&) = delete;
    TranscriptionQueue& operator=(const TranscriptionQueue&) = delete;

    // The app's queue, built on first use by the factory the composition root installs.
    static TranscriptionQueue& shared();
    static void installSharedFactory(std::function<std::unique_ptr<TranscriptionQueue>()> factory);

    // Once per queue: takes in what the last run left and starts work.
    void restore();
    // False when the recording is queued already or has a transcript.
    bool enqueue(const Uuid& recordingId, const std::string& theme);
    // Adds a recording copied off the card to `store` and queues it, or queues
    // the held one with the same audio file name. Gives one word for the
    // caller's log: "queued", "not queued", "not added", "queued the note
    // already held" or "already held".
    std::string addAndEnqueue(RecordingStore& store, AudioRecordingSession recording, const std::string& theme);
    // False while the recording is being transcribed or its notes written;
    // otherwise it leaves the queue.
    bool withdraw(const Uuid& recordingId);
    // The template the user picked for a queued recording: saved with its item first, so its job writes the
    // notes with it, after a crash too.
    void followTemplate(const Uuid& recordingId, const std::string& theme);
    // While any hold is out, no new job starts.
    Uuid hold();
    void releaseHold(const Uuid& token);

    // Recordings gone from the library since they were queued count as done, not as waiting.
    TranscriptionQueueProgress progress() const;
    bool isQueued(const Uuid& recordingId) const;
    std::optional<Stage> stage(const Uuid& recordingId) const;

    const std::vector<TranscriptionQueueItem>& items() const { return items_; }
    std::int64_t batchTotal() const { return batchTotal_; }
    std::int64_t batchDone() const { return batchDone_; }
    bool isHeld() const { return !holds_.empty(); }
    // Recordings restore gave up on after their attempts, for the library to
    // say so; they wait for the user to transcribe them. One leaves the list
    // once it is transcribed, queued again or gone.
    std::vector<Uuid> givenUp() const;

    // After every change of what views read.
    Signal<> changed;

private:
    void pump();
    void startJob(const Uuid& id);
    void runJob(TranscriptionQueueItem item, std::stop_token stop);
    void forwardProgress(const Uuid& id, const std::string& text);
    void modelWaitChanged(const Uuid& id, const std::optional<TranscriptionModelWait::State>& state);
    void requeueInterrupted(const Uuid& id);
    void beginWriting(const Uuid& id);
    void finishJob(const TranscriptionQueueItem& item, const NoteGenerator::Outcome& outcome,
                   const TranscriptionQueueWork::Waveform& waveform);
    void forget(const Uuid& id);
    // Puts the recording in the queue and saves it there, with its audio's name when known.
    void keep(const Uuid& id, const std::string& theme, std::string audioName);
    // Starts a recording kept in the queue on its way.
    void begin(const Uuid& id);
    // Takes in the audio names the last run saved, once.
    void readAudioNames();
    void resetBatchIfEmpty();
    void setStage(const Uuid& id, Stage stage);
    TranscriptionQueueItem* find(const Uuid& id);
    void saveItems();
    // The quit ends every transcription under way: their starts are given back, so only a crash counts.
    void giveBackStartsAtQuit();
    // The recording's one note run, for its job; false while another run holds it.
    bool takeRun(const Uuid& id);
    void giveRunBack(const Uuid& id);
    bool heldElsewhere(const Uuid& id) const;
    // Another run gave back a recording: a waiting job may start, or leave when that run transcribed it.
    void runEnded(const Uuid& id);

    TranscriptionQueueLedger& ledger_;
    TranscriptionQueueWork work_;
    ModelWaitFactory modelWait_;
    Clock& clock_;
    std::shared_ptr<TranscriptionGate> gate_;
    std::vector<TranscriptionQueueItem> items_;
    std::map<Uuid, Stage> stages_;
    std::int64_t batchTotal_ = 0;
    std::int64_t batchDone_ = 0;
    std::set<Uuid> holds_;
    bool started_ = false;
    // What the last run saved, read before anything here is saved so that
    // queuing before restore cannot write over it.
    std::optional<std::vector<TranscriptionQueueItem>> lastRun_;
    std::map<Uuid, std::stop_source> running_;
    std::set<Uuid> preparing_;
    std::vector<Uuid> givenUp_;
    // The names of the queued recordings' audio files, and those the ledger holds, once read.
    std::map<Uuid, std::string> audioNames_;
    std::optional<std::map<Uuid, std::string>> savedAudioNames_;
    // The note runs the jobs hold, by recording.
    std::map<Uuid, std::uint64_t> noteRuns_;
    Connection runEnds_;
    // Jobs hold this weakly, so a queue that is gone ends them quietly.
    std::shared_ptr<TranscriptionQueue*> self_;
    // Let go first when the queue goes: the quit never reaches a queue being taken apart.
    std::optional<std::stop_callback<std::function<void()>>> onQuit_;
};

} // namespace nembit
