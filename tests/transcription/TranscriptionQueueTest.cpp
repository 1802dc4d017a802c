/*
 * Drives the transcription queue from enqueue through transcribing and note writing until a
 * recording leaves it, with scripted work in place of a recogniser. In the fixture tests
 * main.drain() lets scheduled work run, and the script's complete calls end a stage by hand. Each
 * start is counted as an attempt in a ledger, and that count decides after a restart whether an
 * item is resumed or given up, so many tests read the ledger beside the queue. Later tests do the
 * same with a real child process that is killed, crashes or quits, and with a model that cannot be
 * downloaded.
 */
#include "transcription/TranscriptionQueue.h"

#include "base/Clock.h"
#include "base/QuitStop.h"
#include "base/UserDefaults.h"
#include "library/DefaultsTranscriptionQueueLedger.h"
#include "library/MemoryTranscriptionQueueLedger.h"
#include "library/ProcessingTracker.h"
#include "support/ScriptedTranscriptionWork.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "transcription/QueuedModelWait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// the same environment as the test.
extern char** environ;

namespace nembit {
namespace {

using Stage = TranscriptionQueue::Stage;

// The order of the members matters: the queue comes last, so it is destroyed before the script,
// ledger, clock and main loop it was built on.
class TranscriptionQueueTest : public ::testing::Test {
protected:
    test::ManualMain main;
    FakeClock clock{Date{800000000.0}};
    MemoryTranscriptionQueueLedger ledger;
    test::ScriptedTranscriptionWork script;
    test::LogCapture log;
    std::unique_ptr<TranscriptionQueue> queue;

    // The new queue is built before the old one is destroyed, so for a moment both exist. A
    // reference from an earlier open dangles afterwards.
    TranscriptionQueue& open(TranscriptionQueueLedger& on) {
        queue = std::make_unique<TranscriptionQueue>(on, script.work(), script.modelWait(), clock);
        return *queue;
    }
    TranscriptionQueue& open() { return open(ledger); }

    // The attempts are free to choose, so a test can lay down an item as an earlier launch would
    // have left it. Name and date are fixed, which lets whole items be compared.
    static TranscriptionQueueItem item(const Uuid& id, std::int64_t attempts) {
        return TranscriptionQueueItem{id, "Meeting", Date{1.0}, attempts};
    }
    std::vector<Uuid> ids(int n) {
        std::vector<Uuid> v;
        for (int i = 0; i < n; ++i) v.push_back(Uuid::random());
        return v;
    }
    // A recording that is not queued also reads as waiting here, so a test that must tell the two
    // apart has to ask isQueued as well.
    std::vector<Stage> stages(const std::vector<Uuid>& of) {
        std::vector<Stage> v;
        for (const auto& id : of) v.push_back(queue->stage(id).value_or(Stage::waiting));
        return v;
    }
};

TEST_F(TranscriptionQueueTest, EnqueueRefusesARecordingQueuedOrTranscribedAndChangesNothing) {
    auto& q = open();
    q.restore();
    const Uuid a = Uuid::random(), done = Uuid::random();
    script.transcribed.insert(done);
    script.limit = 1;
    EXPECT_TRUE(q.enqueue(a, "Meeting"));
    // Taken after the accepted enqueue, so a refusal that still wrote the ledger would show as a
    // higher count.
    const auto saves = ledger.saves();
    EXPECT_FALSE(q.enqueue(a, "Meeting"));
    EXPECT_FALSE(q.enqueue(done, "Meeting"));
    EXPECT_EQ(q.items().size(), 1u);
    EXPECT_EQ(q.batchTotal(), 1);
    EXPECT_EQ(ledger.saves(), saves);
}

TEST_F(TranscriptionQueueTest, NothingStartsBeforeRestoreAndTheLastRunsItemsAreNeverWrittenOver) {
    UserDefaults defaults{std::filesystem::path()};
    DefaultsTranscriptionQueueLedger saved{defaults};
    const Uuid fromLastRun = Uuid::random(), early = Uuid::random();
    // Written before the queue exists, as the last launch would have left it. The queue must not
    // know of it until restore, yet must not lose it when it saves the early item.
    saved.save({item(fromLastRun, 1)});
    auto& q = open(saved);
    EXPECT_TRUE(q.enqueue(early, "Standup"));
    main.drain();
    EXPECT_TRUE(script.transcribeCalls.empty());
    EXPECT_EQ(q.stage(early), Stage::waiting);
    EXPECT_EQ(script.tracked[early], TranscriptionQueue::waitingText);
    // The early save keeps what the last run left.
    const auto onDisk = DefaultsTranscriptionQueueLedger(defaults).load();
    ASSERT_EQ(onDisk.size(), 2u);
    EXPECT_EQ(onDisk[0], item(fromLastRun, 1));
    EXPECT_EQ(onDisk[1].recordingId, early);

    q.restore();
    main.drain();
    ASSERT_EQ(q.items().size(), 2u);
    EXPECT_EQ(q.items()[0].recordingId, fromLastRun) << "resumed items go first";
    EXPECT_EQ(q.items()[1].recordingId, early);
    EXPECT_EQ(script.transcribeCalls, std::vector<Uuid>{fromLastRun});
    // One attempt came from the last run and this start adds the second. The early item adds to
    // the batch total but waits its turn.
    EXPECT_EQ(q.items()[0].attempts, 2);
    EXPECT_EQ(q.batchTotal(), 2);
    EXPECT_TRUE(log.contains("[nembit] queue: resuming 1 recording(s) from the last launch"));
}

TEST_F(TranscriptionQueueTest, RestoreKeepsTheFirstCopyGivesUpWornItemsAndSavesTheCleanedList) {
    const Uuid a = Uuid::random(), worn = Uuid::random(), gone = Uuid::random(), done = Uuid::random();
    // The recording a is listed twice, with 0 and with 2 attempts. Keeping the first copy makes it
    // 1 after its start, while keeping the second would make it 3. The worn item already has 3 and
    // is not started again.
    ledger.save({item(a, 0), item(worn, 3), item(a, 2), item(gone, 0), item(done, 0)});
    script.gone.insert(gone);
    script.transcribed.insert(done);
    auto& q = open();
    q.restore();
    q.restore();
    EXPECT_TRUE(log.contains("[nembit] queue: " + worn.toString() +
                             " started 3 times without finishing; it waits for Transcribe this recording"));
    EXPECT_EQ(script.hasNotesCalls, 3) << "restore runs once";
    EXPECT_EQ(q.givenUp(), std::vector<Uuid>{worn}) << "the library can tell the user";
    // The entry must exist and be empty, meaning its status text was cleared. The count is checked
    // first because operator[] would insert an empty entry itself.
    EXPECT_EQ(script.tracked.count(worn), 1u);
    EXPECT_FALSE(script.tracked[worn]);
    ASSERT_EQ(ledger.items().size(), 1u);
    EXPECT_EQ(ledger.items()[0].recordingId, a);
    // No drain has run yet: restore counts and saves the start at once, so even a crash at the
    // very beginning of the job leaves its attempt behind.
    EXPECT_EQ(ledger.items()[0].attempts, 1) << "the resumed job was started and counted";
}

TEST_F(TranscriptionQueueTest, AGivenUpRecordingLeavesTheNoticeOnceTranscribedQueuedOrGone) {
    const Uuid transcribed = Uuid::random(), queued = Uuid::random(), removed = Uuid::random();
    ledger.save({item(transcribed, 3), item(queued, 3), item(removed, 3)});
    auto& q = open();
    q.restore();
    EXPECT_EQ(q.givenUp(), (std::vector<Uuid>{transcribed, queued, removed}));
    // The queue is not told of either change. The shorter list below shows that givenUp asks about
    // each recording's present state when it is called.
    script.transcribed.insert(transcribed);
    script.gone.insert(removed);
    EXPECT_EQ(q.givenUp(), std::vector<Uuid>{queued});
    // Being given up does not block a new request: the same recording is accepted again, and that
    // takes it off the notice.
    ASSERT_TRUE(q.enqueue(queued, "Meeting"));
    EXPECT_TRUE(q.givenUp().empty());
}

// One row of the start rule table. An empty step completes nothing and only looks at what started
// after the enqueues.
struct StartCase {
    const char* name;
    bool onDevice;
    int limit;
    // Each step completes one recording's transcription ("t0") or notes ("n0")
    // and then says which recordings are transcribing.
    std::vector<std::pair<std::string, std::vector<int>>> steps;
};

TEST_F(TranscriptionQueueTest, TheStartRuleKeepsOneTranscriptionOnThisComputerAndTheLimitOverall) {
    // Notes being written also take up a place. With limit 2 on this computer, 0 starts alone;
    // after t0 it writes while 1 transcribes; after t1 both write and the limit is full, so
    // nothing transcribes; n0 frees a place and 2 starts. In the cloud with limit 2, t1 likewise
    // frees nothing, and only n1 lets 2 in.
    const StartCase cases[] = {
        {"on this computer, limit 3", true, 3, {{"", {0}}, {"t0", {1}}, {"t1", {2}}}},
        {"on this computer, limit 2", true, 2, {{"", {0}}, {"t0", {1}}, {"t1", {}}, {"n0", {2}}}},
        {"cloud, limit 2", false, 2, {{"", {0, 1}}, {"t1", {0}}, {"n1", {0, 2}}}},
        {"cloud, limit 5 counts as 3", false, 5, {{"", {0, 1, 2}}}},
        {"cloud, limit 0 counts as 1", false, 0, {{"", {0}}, {"t0", {}}, {"n0", {1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before leaves unfinished items in the shared ledger, and restore would resume
        // them, so both script and ledger are emptied first.
        script = {};
        ledger.save({});
        script.onDevice = c.onDevice;
        script.limit = c.limit;
        auto& q = open();
        q.restore();
        // Four recordings are one more than the highest effective limit of 3, so a limit of 5
        // taken literally would start one too many.
        const auto recordings = ids(4);
        for (const auto& id : recordings) q.enqueue(id, "Meeting");
        for (const auto& [step, transcribing] : c.steps) {
            if (!step.empty()) {
                // The second character is the recording's index, a single digit: "t1" completes
                // the transcription of recordings[1].
                const Uuid& id = recordings[std::size_t(step[1] - '0')];
                if (step[0] == 't')
                    script.completeTranscription(id);
                else
                    script.completeNotes(id);
            }
            main.drain();
            std::vector<int> now;
            for (int i = 0; i < 4; ++i)
                if (script.isTranscribing(recordings[std::size_t(i)])) now.push_back(i);
            EXPECT_EQ(now, transcribing) << "after " << (step.empty() ? "enqueue" : step);
        }
    }
}

TEST_F(TranscriptionQueueTest, ARecordingDroppedOnTheWayNeverStartsTheOthersTwice) {
    script.onDevice = false;
    script.limit = 2;
    auto& q = open();
    q.restore();
    const auto r = ids(3);
    // The hold keeps all three waiting, so r[0] can vanish after enqueue accepted it but before
    // its job runs.
    const Uuid hold = q.hold();
    for (const auto& id : r) q.enqueue(id, "Meeting");
    script.gone.insert(r[0]);
    q.releaseHold(hold);
    main.drain();
    // With two places, r[0] must not keep one of them: r[1] and r[2] both run. Each has exactly
    // one attempt, so dropping r[0] did not start a neighbour a second time.
    EXPECT_EQ(script.transcribeCalls, (std::vector<Uuid>{r[1], r[2]}));
    ASSERT_EQ(q.items().size(), 2u);
    EXPECT_EQ(q.items()[0].attempts, 1);
    EXPECT_EQ(q.items()[1].attempts, 1);
    EXPECT_EQ(q.batchDone(), 1) << "the gone recording left the batch";
    EXPECT_FALSE(script.tracked[r[0]]);
}

// A template picked for a queued recording is saved with its item at once, so the next launch after a crash
// resumes with it, and the job writes the notes with it, whether it was picked before the job began or while
// it transcribed.
TEST_F(TranscriptionQueueTest, AJobWritesTheNotesWithTheTemplatePickedLastAndTheLedgerHasItFirst) {
    auto& q = open();
    q.restore();
    const auto r = ids(2);
    // Nothing may start yet, so the first pick surely falls before the job begins.
    const Uuid hold = q.hold();
    for (const auto& id : r) q.enqueue(id, "Meeting");
    q.followTemplate(r[0], "Interview");
    ASSERT_EQ(ledger.items().size(), 2u);
    EXPECT_EQ(ledger.items()[0].theme, "Interview") << "on disk before the job begins";
    EXPECT_EQ(ledger.items()[1].theme, "Meeting");

    // The next launch after a crash here.
    test::ScriptedTranscriptionWork later;
    TranscriptionQueue relaunched(ledger, later.work(), later.modelWait(), clock);
    relaunched.restore();
    main.drain();
    ASSERT_TRUE(later.isTranscribing(r[0]));
    later.completeTranscription(r[0]);
    main.drain();
    EXPECT_EQ(later.notesThemes[r[0]], "Interview");
    // The relaunched queue has changed the ledger meanwhile, so the first queue's list is put back
    // before the test goes on with it.
    ledger.save(q.items());

    q.releaseHold(hold);
    main.drain();
    ASSERT_TRUE(script.isTranscribing(r[0]));
    // The job has to look up the template when the transcription ends. A copy taken at its start
    // would still say "Interview".
    q.followTemplate(r[0], "Sales call");
    EXPECT_EQ(ledger.items()[0].theme, "Sales call");
    script.completeTranscription(r[0]);
    main.drain();
    EXPECT_EQ(script.notesThemes[r[0]], "Sales call") << "picked while it was transcribed";
    q.followTemplate(Uuid::random(), "Interview");
    EXPECT_EQ(q.items().size(), 2u) << "a recording not queued is not queued by a pick";
}

TEST_F(TranscriptionQueueTest, HoldsStopNewJobsUntilTheLastIsReleased) {
    auto& q = open();
    q.restore();
    // Each hold has its own token. Releasing the first must not free the queue while the second is
    // still out, as a plain on and off flag would.
    const Uuid first = q.hold(), second = q.hold();
    const auto r = ids(2);
    for (const auto& id : r) q.enqueue(id, "Meeting");
    main.drain();
    EXPECT_TRUE(script.transcribeCalls.empty());
    EXPECT_TRUE(q.progress().held);
    q.releaseHold(first);
    main.drain();
    EXPECT_TRUE(script.transcribeCalls.empty());
    q.releaseHold(second);
    main.drain();
    EXPECT_EQ(script.transcribeCalls, std::vector<Uuid>{r[0]});
    // One recording is being transcribed, one waits, none is done, two are in the batch, and the
    // queue is no longer held.
    EXPECT_EQ(q.progress(), (TranscriptionQueueProgress{1, 0, 1, 0, 2, false}));
}

TEST_F(TranscriptionQueueTest, AJobRunsThroughItsStagesAndTheBatchEmptiesAfterIt) {
    auto& q = open();
    q.restore();
    const Uuid id = Uuid::random();
    q.enqueue(id, "Meeting");
    main.drain();
    EXPECT_EQ(q.stage(id), Stage::transcribing);
    script.completeTranscription(id);
    // No drain comes between: the completion itself moves the job on to writing, and completing
    // the notes below takes it out of the queue in the same way.
    EXPECT_EQ(q.stage(id), Stage::writing);
    EXPECT_EQ(script.tracked[id], TranscriptionQueue::writingText);
    EXPECT_FALSE(q.withdraw(id)) << "notes being written are not withdrawn";
    EXPECT_TRUE(q.isQueued(id));
    script.completeNotes(id);
    EXPECT_EQ(script.finished, std::vector<Uuid>{id});
    EXPECT_FALSE(q.isQueued(id));
    EXPECT_FALSE(script.tracked[id]);
    // Once the last item has left, the batch starts from nothing, so recordings queued later are
    // not counted together with finished ones.
    EXPECT_EQ(q.batchTotal(), 0);
    EXPECT_TRUE(ledger.items().empty());
}

TEST_F(TranscriptionQueueTest, WithdrawingAWaitingRecordingKeepsItCountedInTheBatch) {
    auto& q = open();
    q.restore();
    const auto r = ids(2);
    for (const auto& id : r) q.enqueue(id, "Meeting");
    main.drain();
    // Only one recording is transcribed at a time here, so r[1] is still waiting. The answer of
    // withdraw tells whether the recording is out of the queue, which is why an unknown one gives
    // true as well.
    EXPECT_TRUE(q.withdraw(r[1]));
    EXPECT_FALSE(q.isQueued(r[1]));
    EXPECT_FALSE(script.tracked[r[1]]);
    // The total stays at 2 when one is withdrawn, so it does not shrink in the middle of a batch.
    EXPECT_EQ(q.batchTotal(), 2);
    EXPECT_TRUE(q.withdraw(Uuid::random())) << "not queued: nothing to do";
}

TEST_F(TranscriptionQueueTest, WaitingForTheModelUsesNoAttemptAndAWithdrawnWaitEndsTheJob) {
    auto& q = open();
    q.restore();
    const auto r = ids(2);
    for (const auto& id : r) q.enqueue(id, "Meeting");
    main.drain();
    auto changed = script.modelWaitChanged.at(r[0]);
    EXPECT_EQ(q.items()[0].attempts, 1);
    // The start was counted as 1. Being offline gives it back, in the ledger too, so a crash
    // during the wait costs nothing. Downloading shows the transcribing stage but still counts 0,
    // and only the end of the wait, passed as an empty state, makes it 1 again.
    changed(TranscriptionModelWait::State::offline());
    EXPECT_EQ(q.stage(r[0]), Stage::waitingForModel);
    EXPECT_EQ(q.items()[0].attempts, 0);
    EXPECT_EQ(ledger.items()[0].attempts, 0);
    changed(TranscriptionModelWait::State::downloading());
    EXPECT_EQ(q.stage(r[0]), Stage::transcribing);
    EXPECT_EQ(q.items()[0].attempts, 0);
    changed(std::nullopt);
    EXPECT_EQ(q.stage(r[0]), Stage::transcribing);
    EXPECT_EQ(q.items()[0].attempts, 1);

    // Waiting again, it can be withdrawn: its wait is told to stop, and the
    // interrupted transcription finds it gone and starts the next.
    changed(TranscriptionModelWait::State::retrying(30));
    EXPECT_EQ(q.stage(r[0]), Stage::waitingForModel);
    EXPECT_TRUE(q.withdraw(r[0]));
    EXPECT_TRUE(script.stops.at(r[0]).stop_requested());
    // The second argument marks the transcription as interrupted. An interrupted job normally
    // waits again, but this one is no longer queued, so its place goes to r[1].
    script.completeTranscription(r[0], true);
    main.drain();
    EXPECT_FALSE(q.isQueued(r[0]));
    EXPECT_EQ(script.transcribeCalls, (std::vector<Uuid>{r[0], r[1]}));
}

// A job holds its recording's note run, so nothing else starts on it, and waits while another run (a
// capture's, an import's, the recording screen's) holds it: it starts once that run ends, or leaves the
// queue, counted done, when that run transcribed it.
TEST_F(TranscriptionQueueTest, AJobWaitsForAnotherRunOnItsRecordingAndLeavesWhenThatRunTranscribedIt) {
    ProcessingTracker runs;
    script.runs = &runs;
    // The limit and the cloud setting would let all three start together, so only the note runs
    // can hold one back.
    script.limit = 3;
    script.onDevice = false;
    auto& q = open();
    q.restore();
    const auto r = ids(3);
    // These runs are taken before the queue sees the recordings, and their tokens are kept because
    // a run is ended with its own token.
    const auto first = runs.beginNoteRun(r[0]);
    const auto second = runs.beginNoteRun(r[1]);
    ASSERT_TRUE(first && second);
    for (const auto& id : r) ASSERT_TRUE(q.enqueue(id, "Meeting"));
    main.drain();
    EXPECT_EQ(script.transcribeCalls, std::vector<Uuid>{r[2]}) << "only the free one starts";
    EXPECT_EQ(stages(r), (std::vector<Stage>{Stage::waiting, Stage::waiting, Stage::transcribing}));
    EXPECT_TRUE(runs.hasNoteRun(r[2]));
    EXPECT_FALSE(runs.beginNoteRun(r[2])) << "the job holds its recording";

    // Ending the run is all that happens here. With no call on the queue, r[1] starts at the next
    // drain, so the queue takes notice when a run ends.
    runs.endNoteRun(r[1], *second);
    main.drain();
    EXPECT_EQ(script.transcribeCalls, (std::vector<Uuid>{r[2], r[1]}));
    EXPECT_TRUE(runs.hasNoteRun(r[1]));

    // The transcript is there before the run ends, so when the queue comes back to r[0] it drops
    // it as done instead of transcribing it twice.
    script.transcribed.insert(r[0]);
    runs.endNoteRun(r[0], *first);
    main.drain();
    EXPECT_FALSE(q.isQueued(r[0])) << "the other run transcribed it";
    EXPECT_FALSE(script.tracked[r[0]]);
    EXPECT_EQ(q.progress().done, 1);
    EXPECT_EQ(script.transcribeCalls.size(), 2u);
    ASSERT_EQ(ledger.items().size(), 2u);

    for (const auto& id : {r[1], r[2]}) {
        script.completeTranscription(id);
        script.completeNotes(id);
    }
    EXPECT_FALSE(runs.hasNoteRun(r[1]) || runs.hasNoteRun(r[2])) << "given back once the notes are stored";
    EXPECT_TRUE(q.items().empty());
}

// While its job only waits for the model the recording is free, so the user may transcribe it with another
// engine; a run that takes it meanwhile stops the job, which then waits for that run.
TEST_F(TranscriptionQueueTest, AJobWaitingForTheModelLeavesItsRecordingFree) {
    ProcessingTracker runs;
    script.runs = &runs;
    auto& q = open();
    q.restore();
    const Uuid id = Uuid::random();
    q.enqueue(id, "Meeting");
    main.drain();
    // The queue handed this callback to the job's wait for the model. Calling it plays the model's
    // changes of state by hand.
    auto changed = script.modelWaitChanged.at(id);
    changed(TranscriptionModelWait::State::offline());
    EXPECT_FALSE(runs.hasNoteRun(id));
    changed(TranscriptionModelWait::State::downloading());
    EXPECT_TRUE(runs.hasNoteRun(id)) << "downloading, it is transcribed";
    changed(TranscriptionModelWait::State::offline());
    EXPECT_FALSE(runs.hasNoteRun(id));

    // The job gave the recording up while offline, so another run can take it. When the wait then
    // ends, the job cannot get it back and has to stop.
    const auto other = runs.beginNoteRun(id);
    ASSERT_TRUE(other);
    changed(std::nullopt);
    EXPECT_TRUE(script.stops.at(id).stop_requested()) << "the wait is over, but another run has the recording";
    // Stopped but still queued, the job goes back to waiting instead of leaving. No second start
    // may happen while the other run lasts.
    script.completeTranscription(id, true);
    main.drain();
    EXPECT_EQ(q.stage(id), Stage::waiting);
    EXPECT_EQ(script.transcribeCalls.size(), 1u);
    runs.endNoteRun(id, *other);
    main.drain();
    EXPECT_EQ(script.transcribeCalls.size(), 2u) << "started again once that run ended without a transcript";
    EXPECT_TRUE(runs.hasNoteRun(id));
}

TEST_F(TranscriptionQueueTest, AnInterruptedTranscriptionWaitsAgainWithItsAttemptCounted) {
    auto& q = open();
    q.restore();
    const Uuid id = Uuid::random();
    q.enqueue(id, "Meeting");
    main.drain();
    // Unlike a wait for the model or a quit, an interruption keeps its attempt: the first start
    // and the second make 2. One more start without finishing would reach the 3 at which restore
    // gives an item up.
    script.completeTranscription(id, true);
    main.drain();
    EXPECT_EQ(script.transcribeCalls, (std::vector<Uuid>{id, id})) << "started again at once";
    EXPECT_EQ(ledger.items().at(0).attempts, 2) << "the interrupted attempt stays counted";
}

// The quit ends what is transcribed: a start the quit cut short is given
// back at once, and saved; one waiting for the model gave its start back
// already, and notes being written belong to a recording transcribed.
TEST_F(TranscriptionQueueTest, TheQuitGivesBackTheStartsOfTheTranscriptionsItEnds) {
    script.onDevice = false;
    script.limit = 3;
    auto& q = open();
    q.restore();
    const auto r = ids(3);
    for (const auto& id : r) q.enqueue(id, "Meeting");
    main.drain();
    // Brings the three recordings into three different stages, since the quit treats each of them
    // differently.
    script.completeTranscription(r[0]);
    script.modelWaitChanged.at(r[1])(TranscriptionModelWait::State::offline());
    ASSERT_EQ(stages(r), (std::vector<Stage>{Stage::writing, Stage::waitingForModel, Stage::transcribing}));
    const auto saves = ledger.saves();

    stopMainLoop();
    std::vector<std::int64_t> attempts;
    for (const auto& item : ledger.items()) attempts.push_back(item.attempts);
    // r[0] keeps its 1 because it is already transcribed, r[1] gave its start back when it went
    // offline, and r[2] goes from 1 to 0 now. One save covers the whole quit.
    EXPECT_EQ(attempts, (std::vector<std::int64_t>{1, 0, 0}));
    EXPECT_EQ(ledger.saves(), saves + 1);
    EXPECT_TRUE(log.contains("queue: the quit stopped the transcription of " + r[2].toString()));
    EXPECT_FALSE(log.contains(r[1].toString()));
}

// The feed counts what waits: a recording deleted from the library while it
// waits is done with, though its job has not come round to drop it yet.
TEST_F(TranscriptionQueueTest, ARecordingGoneFromTheLibraryNoLongerCountsAsWaiting) {
    auto& q = open();
    q.restore();
    const Uuid token = q.hold();
    const auto r = ids(2);
    for (const auto& id : r) q.enqueue(id, "Meeting");
    // The queue gets no notice of the deletion. Still progress, asked right after, counts r[1] as
    // done and not as waiting, and the total stays at 2.
    script.gone.insert(r[1]);
    const auto p = q.progress();
    EXPECT_EQ(p.waiting, 1);
    EXPECT_EQ(p.done, 1);
    EXPECT_EQ(p.total, 2);
    q.releaseHold(token);
    main.drain();
    EXPECT_EQ(q.progress(), (TranscriptionQueueProgress{1, 0, 0, 1, 2, false}));
}

TEST_F(TranscriptionQueueTest, AQueueThatIsGoneEndsItsJobsQuietly) {
    auto& q = open();
    q.restore();
    const Uuid id = Uuid::random();
    q.enqueue(id, "Meeting");
    main.drain();
    // The transcription is still under way when its queue is destroyed. Its completion arrives
    // later and must not reach into the dead queue or go on to the notes.
    queue.reset();
    script.completeTranscription(id);
    EXPECT_TRUE(script.finished.empty());
}

// The child queue program, its standard output read line by line.
class Child {
public:
    // Failure throws nothing: it leaves no process id or no stream, so a test must check started()
    // before it reads, as fgets needs a valid stream. The arguments come by value because argv
    // points into their characters until the spawn is done.
    explicit Child(std::vector<std::string> args) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, standard output becomes the pipe's write end. The read end belongs to the
        // parent alone, so the child closes it.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // The first entry is both the path that is run and the child's own argv[0]. The list has
        // to end with a null pointer.
        args.insert(args.begin(), NEMBIT_QUEUE_CHILD);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns its error instead of setting errno, and after a failure the stored
        // process id is unspecified, so it is put back to -1.
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The parent's own write end must be closed by now. While any copy of it is open the pipe
        // never ends, and output() would wait for ever.
        out_ = ::fdopen(fds[0], "r");
    }
    // Covers a test that stops early: a child still running is killed, then waited for so that it
    // does not stay behind as a zombie. After kill() or wait() the id is -1, so a number the
    // system may have given to another process is not signalled.
    ~Child() {
        if (out_) std::fclose(out_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0 && out_; }
    // fgets keeps the newline, so an empty line reads as "\n" and an empty string means the end of
    // the output. A line longer than 255 characters comes in pieces, which output() joins again.
    std::string line() {
        char buffer[256];
        return std::fgets(buffer, sizeof buffer, out_) ? std::string(buffer) : std::string();
    }
    // Every line up to the end of its output.
    std::string output() {
        std::string out;
        for (std::string l = line(); !l.empty(); l = line()) out += l;
        return out;
    }
    // Waits for the death as well, so the first process is gone before a test starts the next one
    // on the same file.
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Gives the exit code, or -1 when a signal ended the child. The output should be read first,
    // because a child blocked on a full pipe would not end.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
};

// The app killed while a recording is transcribed, then started again: the
// queue resumes both recordings from the ledger file.
TEST(TranscriptionQueueRestart, AKilledAppResumesItsQueueAtTheNextStart) {
    test::TempDir dir;
    const std::string file = (dir.path() / "user-defaults.json").string();
    const Uuid a = Uuid::random(), b = Uuid::random();
    {
        Child first({file, "hang", a.toString(), b.toString()});
        ASSERT_TRUE(first.started());
        // Reading this line first makes sure the kill falls inside the transcription, after the
        // queue has saved its items.
        EXPECT_EQ(first.line(), "transcribing " + a.toString() + "\n");
        first.kill();
    }
    // No recordings are named this time, so whatever this child works on can only come from the
    // file.
    Child second({file, "finish"});
    ASSERT_TRUE(second.started());
    std::string out;
    for (std::string l = second.line(); !l.empty(); l = second.line()) out += l;
    EXPECT_EQ(second.wait(), 0);
    // The order also shows one job at a time: a is finished before b begins, though both were
    // resumed together.
    EXPECT_EQ(out, "[nembit] queue: resuming 2 recording(s) from the last launch\ntranscribing " + a.toString() + "\nfinished " + a.toString() + "\ntranscribing " +
                       b.toString() + "\nfinished " + b.toString() + "\nempty\n");
    UserDefaults reread{dir.path() / "user-defaults.json"};
    EXPECT_FALSE(reread.data(DefaultsTranscriptionQueueLedger::kKey)) << "nothing left to do";
}

// A recogniser that takes the app down as soon as it starts: each launch counts
// the attempt on disk before the job runs, so the third launch's crash is the
// last, and the next launch gives the recording up instead of starting it again.
TEST(TranscriptionQueueRestart, ARecordingThatCrashesTheAppAtOnceIsGivenUpAfterItsAttempts) {
    test::TempDir dir;
    const std::string file = (dir.path() / "user-defaults.json").string();
    const Uuid a = Uuid::random();
    for (int launch = 1; launch <= 3; ++launch) {
        SCOPED_TRACE(launch);
        // Only the first launch names the recording. The later ones find it in the file with its
        // count, which goes to 1, 2 and then 3.
        Child crashing(launch == 1 ? std::vector<std::string>{file, "die", a.toString()}
                                   : std::vector<std::string>{file, "die"});
        ASSERT_TRUE(crashing.started());
        std::string out;
        for (std::string l = crashing.line(); !l.empty(); l = crashing.line()) out += l;
        EXPECT_EQ(crashing.wait(), -1) << "killed, not ended";
        EXPECT_EQ(out, launch == 1 ? "" : "[nembit] queue: resuming 1 recording(s) from the last launch\n");
    }
    Child after({file, "finish"});
    ASSERT_TRUE(after.started());
    std::string out;
    for (std::string l = after.line(); !l.empty(); l = after.line()) out += l;
    EXPECT_EQ(after.wait(), 0);
    // The only item is given up, so there is no line about resuming, and the queue is empty
    // without a transcription.
    EXPECT_EQ(out, "[nembit] queue: " + a.toString() +
                       " started 3 times without finishing; it waits for Transcribe this recording\nempty\n");
}

// A user who quits three times while one long recording is transcribed: a
// quit is no crash, so each gives its start back before the app ends, and the
// fourth launch finishes the recording instead of giving it up.
TEST(TranscriptionQueueRestart, QuittingDuringATranscriptionDoesNotCountItsStart) {
    test::TempDir dir;
    const std::string file = (dir.path() / "user-defaults.json").string();
    const Uuid a = Uuid::random();
    for (int launch = 1; launch <= 3; ++launch) {
        SCOPED_TRACE(launch);
        Child quitting(launch == 1 ? std::vector<std::string>{file, "quit", a.toString()}
                                   : std::vector<std::string>{file, "quit"});
        ASSERT_TRUE(quitting.started());
        // The output is read to its end before the wait, and the exit code 0 below tells this
        // orderly quit from the crashes of the test above.
        const std::string out = quitting.output();
        EXPECT_EQ(quitting.wait(), 0);
        // Each launch counts its start as 1 and the quit takes it back to 0. If the starts stayed
        // counted, the third would make 3 and the next launch would give the recording up.
        EXPECT_EQ(out, std::string(launch == 1 ? "" : "[nembit] queue: resuming 1 recording(s) from the last launch\n") +
                           "transcribing " + a.toString() + "\n[nembit] queue: the quit stopped the transcription of " +
                           a.toString() + "; it starts again next time, this start not counted\nquit\n");
    }
    Child after({file, "finish"});
    ASSERT_TRUE(after.started());
    const std::string out = after.output();
    EXPECT_EQ(after.wait(), 0);
    EXPECT_EQ(out, "[nembit] queue: resuming 1 recording(s) from the last launch\ntranscribing " + a.toString() +
                       "\nfinished " + a.toString() + "\nempty\n");
}

// The queue over a model that cannot be had: this computer is offline, and each
// transcription (as the note pipeline's) waits for the model first.
TEST(TranscriptionQueueOfflineTest, AQueuedRecordingIsTranscribedWithoutTheModelAndNotAgainWhenItArrives) {
    test::ManualMain main;
    // Work of the wait for the model runs on this executor, apart from the main loop. Each may
    // hand work to the other, so the loop below drains them in turn.
    ManualExecutor waits;
    FakeClock clock;
    MemoryTranscriptionQueueLedger ledger;
    bool modelHere = false;
    int sleeps = 0;
    TranscriptionModelWait::Environment env;
    // Reads the variable by reference, so the test can let the model arrive later without building
    // a new environment.
    env.isDownloaded = [&](const std::string&) { return modelHere; };
    env.isOnline = [] { return false; };
    env.download = [](const std::string&, const std::function<void(double)>&, std::stop_token) {
        throw Error("offline");
    };
    // Far longer than any wait should last: a wait that never gives up ends here, and the test fails.
    env.sleep = [&](int, std::stop_token) {
        if (++sleeps > 2000) throw TranscriptionModelWaitCancelled();
    };
    auto model = std::make_shared<TranscriptionModelWait>(env);
    test::ScriptedTranscriptionWork script;
    script.waitForModel = true;
    TranscriptionQueue queue(
        ledger, script.work(),
        [&](auto changed, std::stop_token stop) -> std::shared_ptr<NoteGenerator::ModelWait> {
            // Joins the queue to the shared wait: the changes of state go back through the queue's
            // callback, and its stop token can end the wait.
            return std::make_shared<QueuedModelWait>(model, std::move(changed), std::move(stop), waits);
        },
        clock);
    queue.restore();
    const Uuid copied = Uuid::random();
    ASSERT_TRUE(queue.enqueue(copied, "Meeting"));
    // Twenty rounds are the bound, so a recording that never gets past its wait fails the
    // assertion instead of hanging the test.
    for (int round = 0; round < 20 && !script.isTranscribing(copied); ++round) {
        waits.drain();
        main.drain();
    }
    ASSERT_TRUE(script.isTranscribing(copied)) << "the recording still waits for a model it cannot have";
    EXPECT_EQ(queue.stage(copied), Stage::transcribing);
    EXPECT_EQ(script.tracked[copied], TranscriptionModelWaitWording::fallingBack());
    script.completeTranscription(copied);
    script.completeNotes(copied);
    main.drain();
    EXPECT_EQ(script.finished, std::vector<Uuid>{copied});
    EXPECT_FALSE(queue.isQueued(copied));

    // The model arrives later: the recording, transcribed now, is not transcribed again.
    script.transcribed.insert(copied);
    modelHere = true;
    EXPECT_FALSE(queue.enqueue(copied, "Meeting"));
    waits.drain();
    main.drain();
    EXPECT_EQ(script.transcribeCalls.size(), 1u);
}

// Card recordings over a model that cannot be had: only the first waits out the retries before
// the system's recogniser takes it; the rest, and those a restart resumes, fall back at once.
TEST(TranscriptionQueueOfflineTest, OnlyTheFirstRecordingWaitsOutTheRetriesAndARestartDoesNotWaitAgain) {
    test::ManualMain main;
    FakeClock clock;
    test::TempDir dir;
    TranscriptionModelWait::Environment env;
    env.isDownloaded = [](const std::string&) { return false; };
    // Online this time, with a download that always fails, so the wait goes through its timed
    // retries.
    env.isOnline = [] { return true; };
    env.download = [](const std::string&, const std::function<void(double)>&, std::stop_token) {
        throw Error("The hub did not answer.");
    };
    // No real time passes: each pause moves the fake clock forward by its length, which makes the
    // waiting time exact to measure.
    env.sleep = [&](int seconds, std::stop_token) { clock.advance(std::chrono::seconds(seconds)); };
    // One launch of the app: its defaults file, queue and wait for the model.
    struct Launch {
        test::ManualMain& main;
        Clock& clock;
        // The ledger is built from the defaults declared above it. The queue stands last, so it is
        // destroyed before the script, model and executor it uses.
        UserDefaults defaults;
        DefaultsTranscriptionQueueLedger ledger{defaults};
        ManualExecutor waits;
        std::shared_ptr<TranscriptionModelWait> model;
        test::ScriptedTranscriptionWork script;
        std::unique_ptr<TranscriptionQueue> queue;
        Launch(const std::filesystem::path& file, const TranscriptionModelWait::Environment& env,
               test::ManualMain& main, Clock& clock)
            : main(main), clock(clock), defaults(file), model(std::make_shared<TranscriptionModelWait>(env, &defaults)) {
            script.waitForModel = true;
            queue = std::make_unique<TranscriptionQueue>(
                ledger, script.work(),
                [this](auto changed, std::stop_token stop) -> std::shared_ptr<NoteGenerator::ModelWait> {
                    return std::make_shared<QueuedModelWait>(model, std::move(changed), std::move(stop), waits);
                },
                clock);
        }
        // How long the recording waited before it went ahead, in seconds.
        double secondsBeforeTranscribing(const Uuid& id) {
            // Only the pauses between retries move this clock, so the difference is their sum, and
            // 0 means the recording fell back without one pause.
            const Date start = clock.now();
            for (int round = 0; round < 20 && !script.isTranscribing(id); ++round) {
                waits.drain();
                main.drain();
            }
            EXPECT_TRUE(script.isTranscribing(id));
            EXPECT_EQ(script.tracked[id], TranscriptionModelWaitWording::fallingBack());
            return clock.now().secondsSince(start);
        }
    };
    const auto file = dir / "user-defaults.json";
    const Uuid first = Uuid::random(), second = Uuid::random(), third = Uuid::random();
    {
        // The block ends this launch with the second recording still being transcribed and the
        // third waiting, which leaves both in the defaults file for the next one.
        Launch launch(file, env, main, clock);
        launch.queue->restore();
        for (const Uuid& id : {first, second, third}) ASSERT_TRUE(launch.queue->enqueue(id, "Meeting"));
        // Three pauses of 5, 30 and 120 seconds, 155 in all, come before the first recording goes
        // ahead without the model.
        EXPECT_EQ(launch.secondsBeforeTranscribing(first), 5 + 30 + 120);
        launch.script.completeTranscription(first);
        launch.script.completeNotes(first);
        EXPECT_EQ(launch.secondsBeforeTranscribing(second), 0);
        // The app quits while the second is transcribed.
    }
    // A new model object knows only what it reads from the same file. The 0 seconds below
    // therefore show that the failed retries were remembered across the restart.
    Launch again(file, env, main, clock);
    again.queue->restore();
    EXPECT_EQ(again.secondsBeforeTranscribing(second), 0);
    again.script.completeTranscription(second);
    again.script.completeNotes(second);
    EXPECT_EQ(again.secondsBeforeTranscribing(third), 0);
}

} // namespace
} // namespace nembit
