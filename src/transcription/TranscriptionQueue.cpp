/*
 * Moves queued recordings through the stages waiting, transcribing or waiting for the model, and
 * writing, keeping the item list, the stage map and the saved ledger in step. Work enters through
 * enqueue, addAndEnqueue or restore, and pump turns waiting items into jobs, so code that frees a
 * place or makes an item startable calls pump and then emits changed. startJob posts runJob, whose
 * callbacks return through a weak pointer and end in requeueInterrupted or finishJob. Queuing
 * works before restore, but no job starts until it has run. Starts are counted on disk before the
 * job runs, which lets restore set aside recordings that keep failing to finish.
 */
#include "transcription/TranscriptionQueue.h"

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "base/QuitStop.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingStore.h"
#include "library/TranscriptionQueueLedger.h"
#include "transcription/TranscriptionGate.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace nembit {

namespace {
// A function-local static, built at the first call, so installing the factory does not depend on
// the initialisation order of globals in other source files.
std::function<std::unique_ptr<TranscriptionQueue>()>& sharedFactory() {
    static std::function<std::unique_ptr<TranscriptionQueue>()> factory;
    return factory;
}
} // namespace

TranscriptionQueue::TranscriptionQueue(TranscriptionQueueLedger& ledger, TranscriptionQueueWork work,
                                       ModelWaitFactory modelWait, Clock& clock)
    : ledger_(ledger),
      work_(std::move(work)),
      modelWait_(std::move(modelWait)),
      clock_(clock),
      gate_(std::make_shared<TranscriptionGate>(1, Executor::main())),
      self_(std::make_shared<TranscriptionQueue*>(this)) {
    // A std::stop_callback runs at once, inside this constructor, if the stop was already
    // requested. It is therefore set up in the body, when all members exist; running_ is still
    // empty then and nothing is given back.
    onQuit_.emplace(mainLoopStopped(), [this] { giveBackStartsAtQuit(); });
    if (work_.runs) {
        // The signal gets a weak pointer rather than `this`, so a run that ends after the queue is
        // gone finds nothing to call.
        std::weak_ptr<TranscriptionQueue*> weak = self_;
        runEnds_ = work_.runs->noteRunEnded.connect([weak](const Uuid& id) {
            if (const auto self = weak.lock(); self && *self) (*self)->runEnded(id);
        });
    }
}

// The order matters. With self_ gone before the stops are requested, a job callback that a stop
// triggers on the spot finds no queue; otherwise requeueInterrupted could erase from running_
// while this loop walks it.
TranscriptionQueue::~TranscriptionQueue() {
    onQuit_.reset();
    self_.reset();
    for (auto& [id, stop] : running_) stop.request_stop();
}

TranscriptionQueue& TranscriptionQueue::shared() {
    // The initialiser runs once, so a factory installed after the first successful call has no
    // effect. If it throws, the static stays uninitialised and the next call tries again.
    static std::unique_ptr<TranscriptionQueue> queue = [] {
        if (!sharedFactory()) throw std::logic_error("The transcription queue is used before the app installed it.");
        return sharedFactory()();
    }();
    return *queue;
}

void TranscriptionQueue::installSharedFactory(std::function<std::unique_ptr<TranscriptionQueue>()> factory) {
    sharedFactory() = std::move(factory);
}

// Null when the recording is not queued. The pointer goes into items_, so keep, forget or restore
// can invalidate it; look the item up again after calls that may reach them.
TranscriptionQueueItem* TranscriptionQueue::find(const Uuid& id) {
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& i) { return i.recordingId == id; });
    return it == items_.end() ? nullptr : &*it;
}

bool TranscriptionQueue::isQueued(const Uuid& id) const {
    return std::any_of(items_.begin(), items_.end(), [&](const auto& i) { return i.recordingId == id; });
}

// Filters at each call instead of removing from givenUp_: an id is hidden while it is queued
// again, has notes or is no longer ready.
std::vector<Uuid> TranscriptionQueue::givenUp() const {
    std::vector<Uuid> waiting;
    for (const Uuid& id : givenUp_)
        if (!isQueued(id) && work_.isReady(id) && !work_.hasNotes(id)) waiting.push_back(id);
    return waiting;
}

std::optional<TranscriptionQueue::Stage> TranscriptionQueue::stage(const Uuid& id) const {
    const auto it = stages_.find(id);
    if (it == stages_.end()) return std::nullopt;
    return it->second;
}

void TranscriptionQueue::setStage(const Uuid& id, Stage stage) { stages_[id] = stage; }

void TranscriptionQueue::readAudioNames() {
    if (savedAudioNames_) return;
    savedAudioNames_ = ledger_.loadAudioNames();
    // insert leaves existing keys alone, so a name that keep stored in this run wins over the one
    // the last run saved for the same recording.
    audioNames_.insert(savedAudioNames_->begin(), savedAudioNames_->end());
}

// Writes the whole list each time. Before restore it merges: with A and B saved by the last run
// and B and C queued since, it writes A, B, C, and B keeps its saved entry with the attempts
// counted so far.
void TranscriptionQueue::saveItems() {
    std::vector<TranscriptionQueueItem> all;
    if (started_) {
        all = items_;
    } else {
        // Before restore the saved list still holds the last run's work: keep it
        // ahead of what was queued since.
        if (!lastRun_) lastRun_ = ledger_.load();
        all = *lastRun_;
        for (const auto& item : items_)
            if (std::none_of(all.begin(), all.end(), [&](const auto& i) { return i.recordingId == item.recordingId; }))
                all.push_back(item);
    }
    // The names first: whatever the disk holds of the items, it holds where their audio lies.
    readAudioNames();
    // Narrowed to the items being saved, so names of recordings that left the queue drop out here.
    // The ledger's names are rewritten only when this map differs from what it holds.
    std::map<Uuid, std::string> names;
    for (const auto& item : all)
        if (const auto it = audioNames_.find(item.recordingId); it != audioNames_.end()) names.insert(*it);
    if (names != *savedAudioNames_) {
        ledger_.saveAudioNames(names);
        savedAudioNames_ = std::move(names);
    }
    ledger_.save(all);
}

// Merges the last run's items with those queued since launch, last run first. started_ must be set
// before saveItems and pump below: saveItems would otherwise merge with the old list again, and
// pump would return without starting anything.
void TranscriptionQueue::restore() {
    if (started_) return;
    std::vector<TranscriptionQueueItem> saved = lastRun_ ? std::move(*lastRun_) : ledger_.load();
    lastRun_.reset();
    started_ = true;

    std::unordered_set<Uuid> seen;
    std::vector<TranscriptionQueueItem> resume, giveUp;
    for (auto& item : saved) {
        // The first entry for a recording wins and later duplicates are dropped. Items whose
        // recording is not ready or already has notes are dropped too, without counting as given
        // up.
        if (!seen.insert(item.recordingId).second) continue;
        if (!work_.isReady(item.recordingId) || work_.hasNotes(item.recordingId)) continue;
        (item.attempts < TranscriptionQueuePolicy::maxAttempts ? resume : giveUp).push_back(std::move(item));
    }
    for (const auto& item : giveUp) {
        logLine("nembit", "queue: " + item.recordingId.toString() + " started " + std::to_string(item.attempts) +
                              " times without finishing; it waits for Transcribe this recording");
        work_.track(item.recordingId, std::nullopt);
        givenUp_.push_back(item.recordingId);
    }
    // A recording both resumed and queued since launch keeps the resumed item, so its earlier
    // attempts still count.
    std::unordered_set<Uuid> resumed;
    for (const auto& item : resume) resumed.insert(item.recordingId);
    std::vector<TranscriptionQueueItem> items = resume;
    for (auto& item : items_)
        if (!resumed.count(item.recordingId)) items.push_back(std::move(item));
    items_ = std::move(items);
    for (const auto& item : items_) {
        // Items queued before restore got their stage and text from begin already; the resumed
        // ones get theirs here.
        if (stages_.count(item.recordingId)) continue;
        setStage(item.recordingId, Stage::waiting);
        work_.track(item.recordingId, std::string(waitingText));
    }
    // Set, not added to, because begin already counted the items queued before restore. With one
    // of those and two resumed, the total goes from 1 to 3.
    batchTotal_ = static_cast<std::int64_t>(items_.size());
    batchDone_ = 0;
    if (!resume.empty())
        logLine("nembit", "queue: resuming " + std::to_string(resume.size()) + " recording(s) from the last launch");
    saveItems();
    pump();
    changed.emit();
}

bool TranscriptionQueue::enqueue(const Uuid& id, const std::string& theme) {
    // Refusing duplicates here keeps one item per recording, which find, the stage map and the
    // other maps keyed by id rely on.
    if (isQueued(id) || work_.hasNotes(id)) return false;
    // Saved before begin, since begin may pump and start the job at once.
    keep(id, theme, {});
    begin(id);
    return true;
}

void TranscriptionQueue::keep(const Uuid& id, const std::string& theme, std::string audioName) {
    items_.push_back(TranscriptionQueueItem{id, theme, clock_.now(), 0});
    if (!audioName.empty()) audioNames_.insert_or_assign(id, std::move(audioName));
    saveItems();
}

void TranscriptionQueue::begin(const Uuid& id) {
    setStage(id, Stage::waiting);
    work_.track(id, std::string(waitingText));
    ++batchTotal_;
    pump();
    changed.emit();
}

std::string TranscriptionQueue::addAndEnqueue(RecordingStore& store, AudioRecordingSession recording,
                                              const std::string& theme) {
    // The id and file name are copied out now because the recording is moved into the store
    // further down.
    const Uuid id = recording.id;
    std::string fileName = recording.localAudioURL.filename().string();
    if (!holdsAudioFile(recording, store.recordings())) {
        const bool transcribed = recording.transcriptText && !recording.transcriptText->empty();
        const bool queues = !isQueued(id) && !transcribed && !work_.hasNotes(id);
        // Its item, with where its audio lies, is on disk before the library's index may hold the recording: a
        // start after a crash finds the recording with its item, or recovers its audio under the id the item
        // waits for.
        if (queues) keep(id, theme, fileName);
        if (!store.add(std::move(recording))) {
            // Takes back what keep saved. begin has not run yet, so there is no stage or batch
            // count to undo.
            if (queues) forget(id);
            return "not added";
        }
        if (!queues) return "not queued";
        begin(id);
        return "queued";
    }
    // The library already holds this audio, so the note that has it is queued in place of the
    // copy, unless it is queued or has notes.
    for (const auto& held : store.recordings()) {
        if (held.localAudioURL.filename().string() != fileName) continue;
        if (isQueued(held.id) || work_.hasNotes(held.id)) return "already held";
        keep(held.id, theme, std::move(fileName));
        begin(held.id);
        return "queued the note already held";
    }
    return "not added";
}

// Also true when the recording was not queued, since the caller's wish is met either way.
bool TranscriptionQueue::withdraw(const Uuid& id) {
    const auto current = stage(id);
    if (!current) return true;
    if (*current == Stage::transcribing || *current == Stage::writing) return false;
    // The stopped job still comes back through requeueInterrupted. By then the item is gone, so it
    // clears the job's entries and does not queue the recording again.
    if (*current == Stage::waitingForModel) {
        // Its model wait ends and its transcription comes back interrupted.
        if (const auto it = running_.find(id); it != running_.end()) it->second.request_stop();
    }
    forget(id);
    work_.track(id, std::nullopt);
    resetBatchIfEmpty();
    changed.emit();
    return true;
}

// Holds are counted by token, so overlapping holders do not release each other. Jobs already
// running carry on.
Uuid TranscriptionQueue::hold() {
    const Uuid token = Uuid::random();
    holds_.insert(token);
    changed.emit();
    return token;
}

void TranscriptionQueue::releaseHold(const Uuid& token) {
    holds_.erase(token);
    pump();
    changed.emit();
}

TranscriptionQueueProgress TranscriptionQueue::progress() const {
    TranscriptionQueueProgress p;
    // Dropped when its job would start, and counted done then.
    std::int64_t gone = 0;
    // An item waiting for the model is counted as waiting here, which is why pump counts that
    // stage itself. A recording that is gone counts as done at once: with 2 of 5 done and one
    // gone, done is 3, and it stays 3 when startJob drops the item and raises batchDone_.
    for (const auto& item : items_) {
        const auto s = stage(item.recordingId);
        if (s == Stage::transcribing)
            ++p.transcribing;
        else if (s == Stage::writing)
            ++p.writing;
        else if (work_.isReady(item.recordingId))
            ++p.waiting;
        else
            ++gone;
    }
    p.done = batchDone_ + gone;
    p.total = batchTotal_;
    p.held = isHeld();
    return p;
}

void TranscriptionQueue::pump() {
    if (!started_) return;
    // Ids are collected first because startJob can change items_, which would break a loop over
    // it.
    std::vector<Uuid> collected;
    std::int64_t preparingModel = 0;
    for (const auto& item : items_) {
        const auto s = stage(item.recordingId);
        // A recording another run is on waits for it to end.
        if (s == Stage::waiting && !heldElsewhere(item.recordingId)) collected.push_back(item.recordingId);
        if (s == Stage::waitingForModel) ++preparingModel;
    }
    const TranscriptionQueueProgress p = progress();
    const std::int64_t busy = preparingModel + p.transcribing;
    const std::int64_t limit = std::clamp<std::int64_t>(work_.limit(), TranscriptionQueuePolicy::minSimultaneous,
                                                        TranscriptionQueuePolicy::maxSimultaneous);
    const bool onDevice = work_.onDevice();
    std::int64_t n = 0;
    if (!isHeld() && !collected.empty()) {
        // Jobs writing notes take up places too. With a limit of 3, one transcribing and one
        // writing, free is 1; on this computer the next step cuts that to 0, as 1 - busy is 0.
        // Once both are writing, free is still 1 and busy is 0, so one starts.
        const std::int64_t free = limit - busy - p.writing;
        if (free >= 1) {
            n = std::min<std::int64_t>(free, static_cast<std::int64_t>(collected.size()));
            // On this computer one transcription at a time; notes may overlap it.
            if (onDevice) n = std::max<std::int64_t>(std::min(n, 1 - busy), 0);
        }
    }
    for (std::int64_t i = 0; i < n; ++i) startJob(collected[static_cast<std::size_t>(i)]);
}

void TranscriptionQueue::startJob(const Uuid& id) {
    TranscriptionQueueItem* item = find(id);
    // A recording dropped on the way here re-runs the start rule itself, which
    // may already have started the ones collected after it.
    if (!item || stage(id) != Stage::waiting) return;
    if (!work_.isReady(id)) {
        forget(id);
        work_.track(id, std::nullopt);
        ++batchDone_;
        resetBatchIfEmpty();
        pump();
        changed.emit();
        return;
    }
    // If another run took the recording, the item stays waiting with no attempt counted, and
    // runEnded pumps again when that run ends.
    if (!takeRun(id)) return;
    // Counted and saved first, so a crash or quit during the job is counted.
    ++item->attempts;
    // Copied because the job outlives this call and the pointer into items_ may not.
    const TranscriptionQueueItem job = *item;
    saveItems();
    setStage(id, Stage::transcribing);
    std::stop_source stop;
    running_.insert_or_assign(id, stop);
    std::weak_ptr<TranscriptionQueue*> weak = self_;
    // Posted instead of called, so the job's callbacks do not change the queue in the middle of
    // pump's loop.
    Executor::main().post([weak, job, token = stop.get_token()] {
        if (const auto self = weak.lock(); self && *self) (*self)->runJob(job, token);
    });
}

// The callbacks capture the weak pointer and look the queue up at each call, so a job that
// outlasts the queue ends without touching it.
void TranscriptionQueue::runJob(TranscriptionQueueItem item, std::stop_token stop) {
    const Uuid id = item.recordingId;
    std::weak_ptr<TranscriptionQueue*> weak = self_;
    auto queue = [weak]() -> TranscriptionQueue* {
        const auto self = weak.lock();
        return self ? *self : nullptr;
    };
    TranscriptionQueueWork::Progress report = [queue, id](const std::string& text) {
        if (auto* q = queue()) q->forwardProgress(id, text);
    };
    auto modelWait = modelWait_(
        [queue, id](std::optional<TranscriptionModelWait::State> state) {
            if (auto* q = queue()) q->modelWaitChanged(id, state);
        },
        std::move(stop));
    work_.transcribe(item, gate_, std::move(modelWait), report,
                     [queue, item, report](NoteGenerator::Transcription transcription) {
                         auto* q = queue();
                         if (!q) return;
                         if (transcription.interrupted) {
                             q->requeueInterrupted(item.recordingId);
                             return;
                         }
                         q->beginWriting(item.recordingId);
                         // With the template picked last, though the job started with another.
                         TranscriptionQueueItem job = item;
                         if (const TranscriptionQueueItem* now = q->find(item.recordingId)) job.theme = now->theme;
                         q->work_.writeNotes(job, std::move(transcription), report,
                                             [queue, job](NoteGenerator::Outcome outcome,
                                                          TranscriptionQueueWork::Waveform waveform) {
                                                 if (auto* q = queue()) q->finishJob(job, outcome, waveform);
                                             });
                     });
}

// Lowers the saved count for jobs cut off while transcribing. A first start goes from 1 back to 0,
// so repeated quits do not push a recording to maxAttempts.
void TranscriptionQueue::giveBackStartsAtQuit() {
    std::vector<Uuid> stopped;
    for (const auto& [id, stop] : running_) {
        // A job waiting for the model has given its start back already; one writing notes is transcribed.
        if (preparing_.count(id) || stage(id) != Stage::transcribing) continue;
        TranscriptionQueueItem* item = find(id);
        if (!item || item->attempts < 1) continue;
        --item->attempts;
        stopped.push_back(id);
    }
    if (stopped.empty()) return;
    // Before the process ends: the settings' last write at the exit takes it to the disk.
    saveItems();
    for (const Uuid& id : stopped)
        logLine("nembit", "queue: the quit stopped the transcription of " + id.toString() +
                              "; it starts again next time, this start not counted");
}

// Drops late texts from a job whose recording has left the queue or is waiting again, so they do
// not replace the waiting text.
void TranscriptionQueue::forwardProgress(const Uuid& id, const std::string& text) {
    const auto s = stage(id);
    if (s && *s != Stage::waiting) work_.track(id, text);
}

// preparing_ marks jobs whose start has been given back, so a series of states changes the count
// once. An item started for the second time goes from 2 to 1 at the first state, stays there
// through later ones, and returns to 2 when the wait is over.
void TranscriptionQueue::modelWaitChanged(const Uuid& id, const std::optional<TranscriptionModelWait::State>& state) {
    TranscriptionQueueItem* item = find(id);
    if (!item || !stage(id)) return;
    // Waiting for the model uses up no attempt; going on to transcribe is counted once.
    if (!state) {
        if (preparing_.erase(id)) {
            ++item->attempts;
            saveItems();
        }
        setStage(id, Stage::transcribing);
    } else {
        if (preparing_.insert(id).second) {
            item->attempts = std::max<std::int64_t>(item->attempts - 1, 0);
            saveItems();
        }
        // A download under way shows as transcribing, so withdraw refuses it and the job keeps its
        // note run; the other states leave the recording free to withdraw.
        setStage(id, state->kind == TranscriptionModelWait::State::Kind::downloading ? Stage::transcribing
                                                                                   : Stage::waitingForModel);
    }
    // While it only waits for the model the recording is free: transcribing it with another engine takes it
    // out of the queue. Taken again by another run meanwhile, the job stops and waits for that run.
    if (stage(id) == Stage::waitingForModel) {
        giveRunBack(id);
    } else if (!takeRun(id)) {
        if (const auto it = running_.find(id); it != running_.end()) it->second.request_stop();
    }
    changed.emit();
}

void TranscriptionQueue::requeueInterrupted(const Uuid& id) {
    running_.erase(id);
    preparing_.erase(id);
    // Given back while the stage is not yet waiting, so if the end of this run is signalled
    // straight away, runEnded ignores it and the pump below does the restart.
    giveRunBack(id);
    if (isQueued(id)) {
        setStage(id, Stage::waiting);
        work_.track(id, std::string(waitingText));
        saveItems();
    }
    pump();
    changed.emit();
}

void TranscriptionQueue::beginWriting(const Uuid& id) {
    // Does nothing for a recording that has left the queue.
    if (stage(id) != Stage::transcribing) return;
    setStage(id, Stage::writing);
    work_.track(id, std::string(writingText));
    // The next transcription may start while these notes are written.
    pump();
    changed.emit();
}

void TranscriptionQueue::finishJob(const TranscriptionQueueItem& item, const NoteGenerator::Outcome& outcome,
                                   const TranscriptionQueueWork::Waveform& waveform) {
    const Uuid id = item.recordingId;
    running_.erase(id);
    // The result is handed over before forget removes the saved item, so a crash in between leaves
    // the item for restore, which drops it if the notes are there. An item no longer queued has
    // its outcome ignored.
    if (isQueued(id)) {
        work_.finish(item, outcome, waveform);
        forget(id);
        ++batchDone_;
    }
    giveRunBack(id);
    work_.track(id, std::nullopt);
    resetBatchIfEmpty();
    pump();
    changed.emit();
}

// Without a stage, late progress and model-wait calls for this id do nothing. running_ and
// noteRuns_ are left alone; the job clears them when it comes back.
void TranscriptionQueue::forget(const Uuid& id) {
    std::erase_if(items_, [&](const auto& i) { return i.recordingId == id; });
    audioNames_.erase(id);
    stages_.erase(id);
    preparing_.erase(id);
    saveItems();
}

// runJob reads the theme again when the transcription is done, so a change up to then reaches the
// notes. Later ones alter just the saved item.
void TranscriptionQueue::followTemplate(const Uuid& id, const std::string& theme) {
    TranscriptionQueueItem* item = find(id);
    if (!item || item->theme == theme) return;
    item->theme = theme;
    saveItems();
}

// Can be called again for a run already held, as modelWaitChanged does when it moves on from
// waiting. Without a run tracker in work_ it succeeds.
bool TranscriptionQueue::takeRun(const Uuid& id) {
    if (!work_.runs || noteRuns_.count(id)) return true;
    const auto run = work_.runs->beginNoteRun(id);
    if (!run) return false;
    noteRuns_.emplace(id, *run);
    return true;
}

void TranscriptionQueue::giveRunBack(const Uuid& id) {
    const auto it = noteRuns_.find(id);
    if (it == noteRuns_.end()) return;
    const std::uint64_t run = it->second;
    // Erased before the run is ended, so code that reacts to the end no longer sees it as held by
    // this queue.
    noteRuns_.erase(it);
    work_.runs->endNoteRun(id, run);
}

bool TranscriptionQueue::heldElsewhere(const Uuid& id) const {
    return work_.runs && !noteRuns_.count(id) && work_.runs->hasNoteRun(id);
}

void TranscriptionQueue::runEnded(const Uuid& id) {
    // Ignores ends of the queue's own runs, whose recordings are not in the waiting stage then,
    // and waits on if yet another run has the recording.
    if (stage(id) != Stage::waiting || heldElsewhere(id)) return;
    if (work_.hasNotes(id)) {
        // That run transcribed it: nothing is left for the queue to do.
        forget(id);
        work_.track(id, std::nullopt);
        ++batchDone_;
        resetBatchIfEmpty();
    } else {
        work_.track(id, std::string(waitingText));
    }
    pump();
    changed.emit();
}

// Starts a fresh count once the queue is empty, so the next recording shows as 0 of 1 and not as 3
// of 4 after a finished batch of three.
void TranscriptionQueue::resetBatchIfEmpty() {
    if (!items_.empty()) return;
    batchTotal_ = 0;
    batchDone_ = 0;
}

} // namespace nembit
