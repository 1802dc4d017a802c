// The queue's operations in the running app, over a real library.

#include "transcription/TranscriptionQueueWork.h"

#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "library/MemoryTranscriptionQueueLedger.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingStore.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/ScriptedTranscriptionWork.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "transcription/TranscriptionQueue.h"
#include "transcription/TranscriptionQueueWording.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// Writes the notes at once, or never while `holdNotes` is set; applying the
// transcription sets the transcript.
class InstantNotes final : public NoteGenerator {
public:
    // The queue has to go through the two separate steps below, so a call to the combined one
    // fails the test.
    void generate(Request, Progress, std::function<void(Outcome)>) override { ADD_FAILURE(); }
    // Answers inside the call, so a job reaches its notes step without any wait for a worker. The
    // file is noted first, which lets a test count what was transcribed.
    void transcribe(TranscribeRequest request, Progress, std::function<void(Transcription)> done) override {
        files.push_back(request.audioFile);
        done(Transcription{"spoken words", {}, {}, {}, {}, false});
    }
    // The request is recorded before the hold is looked at, so a test sees what was asked for even
    // while the answer is kept back.
    void writeNotes(Transcription t, NotesRequest request, Progress, std::function<void(Outcome)> done) override {
        templates.push_back(request.templateName);
        audioFiles.push_back(request.audioFile);
        Outcome o;
        o.transcript = t.transcript;
        if (holdNotes) {
            // Outcome and callback are captured by copy, because the answer is given after this
            // call has returned and its parameters are gone.
            heldNotes = [o, done] { done(o); };
            return;
        }
        done(o);
    }
    void applyTranscription(const Transcription& transcription, AudioRecordingSession& recording) const override {
        recording.transcriptText = transcription.transcript;
    }
    // Left empty: the tests here judge a job by its transcript, its stage and its place in the
    // queue, not by the notes' content.
    void applyNotes(const Outcome&, AudioRecordingSession&) const override {}
    std::vector<fs::path> files;
    std::vector<std::string> templates;
    std::vector<fs::path> audioFiles;
    bool holdNotes = false;
    // Answers the notes held.
    std::function<void()> heldNotes;
};

// A queue wired to a real store, tracker and settings, with only the notes, the ledger and the
// model wait replaced. Work posted to main runs when a test drains it, so a test can look at the
// state between two steps.
class TranscriptionQueueWorkTest : public ::testing::Test {
protected:
    test::ManualMain main;
    test::TempDir dir;
    AppPaths paths = AppPaths::underRoot(dir.path());
    FakeClock clock{Date{800000000.0}};
    UserDefaults defaults{fs::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), std::make_shared<AbsentSecretBackend>()};
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{}; }, clock};
    RecordingStore store{paths, clock, defaults};
    ProcessingTracker tracker;
    InstantNotes notes;
    MemoryTranscriptionQueueLedger ledger;
    test::ScriptedTranscriptionWork script;
    // A cloud mode counts as chosen here only for OpenAI, as though only its key and consent were there.
    static TranscriptionEngineMode onlyOpenAI(TranscriptionEngineMode chosen) {
        return chosen == TranscriptionEngineMode::openAI ? chosen : TranscriptionEngineMode::onDeviceWhisper;
    }
    // Declared after everything it works with, since members are built in order and destroyed in
    // reverse: the queue goes first, while the store, tracker, notes and ledger are still there.
    TranscriptionQueue queue{ledger, TranscriptionQueueWork::live(store, tracker, settings, notes, onlyOpenAI),
                             script.modelWait(), clock};

    // Builds the recording and its file but does not put it in the library; a test that needs it
    // held has to call store.add itself. Each call draws a new id, even for the same file name.
    AudioRecordingSession recording(const std::string& file, std::optional<std::string> transcript = std::nullopt) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = file;
        r.createdAt = clock.now();
        r.duration = 2;
        r.sourceDeviceName = "Pocket";
        r.localAudioURL = paths.recordings() / file;
        r.category = "Meeting";
        r.transcriptText = std::move(transcript);
        // Four bytes make a file that exists but holds no audio to decode, which is why a job gets
        // no waveform from it.
        test::writeFile(r.localAudioURL, "RIFF");
        return r;
    }
    // A recording in the library, queued, its job waiting for the notes it has asked for.
    AudioRecordingSession queuedUntilItsNotes(const std::string& file) {
        auto r = recording(file);
        EXPECT_TRUE(store.add(r));
        // Set before the job is queued, as the notes would otherwise be answered within the call
        // and the job would be over before the test could look at it.
        notes.holdNotes = true;
        queue.restore();
        queue.enqueue(r.id, "Meeting");
        // Stops as soon as the notes have been asked for, with the transcription applied and the
        // answer still in the test's hands.
        EXPECT_TRUE(main.executor().drainUntil([&] { return bool(notes.heldNotes); }));
        return r;
    }
};

// Main is not drained in this test, so what is queued stays in the list and the sizes before and
// after can be compared.
TEST_F(TranscriptionQueueWorkTest, ACopiedRecordingIsAddedAndQueuedOrTheHeldOneIsQueued) {
    const auto untranscribed = recording("REC001.wav");
    const auto transcribed = recording("REC002.wav", "already");
    const auto emptyTranscript = recording("REC003.wav", "");
    ASSERT_TRUE(store.add(untranscribed) && store.add(transcribed) && store.add(emptyTranscript));

    struct Case {
        AudioRecordingSession copied;
        const char* word;
        std::optional<Uuid> queued;
    };
    // The copy has its own id, another title and another folder, and shares only the file name
    // with the held recording. A match therefore cannot rest on the id or the whole path.
    auto again = [&](const AudioRecordingSession& held) {
        auto copy = recording("copy.wav");
        copy.localAudioURL = paths.recordings() / "elsewhere" / held.localAudioURL.filename();
        return copy;
    };
    const auto fresh = recording("REC004.wav");
    // The rows share one queue and their order matters. The second queues the untranscribed
    // recording, so the third, the same file again, finds it queued and changes nothing. The last
    // shows that an empty transcript counts as none.
    Case cases[] = {
        {fresh, "queued", fresh.id},
        {again(untranscribed), "queued the note already held", untranscribed.id},
        {again(untranscribed), "already held", std::nullopt},
        {again(transcribed), "already held", std::nullopt},
        {again(emptyTranscript), "queued the note already held", emptyTranscript.id},
    };
    for (auto& c : cases) {
        const auto before = queue.items().size();
        EXPECT_EQ(queue.addAndEnqueue(store, c.copied, "Meeting"), c.word) << c.copied.localAudioURL;
        if (c.queued) {
            ASSERT_EQ(queue.items().size(), before + 1);
            // The queued id must be that of the recording in the library; for a repeated copy its
            // own new id would point at nothing held.
            EXPECT_EQ(queue.items().back().recordingId, *c.queued);
        } else {
            EXPECT_EQ(queue.items().size(), before);
        }
    }
    // Three were added at the start and one by the first row, 3 + 1 = 4; the four repeated copies
    // add none.
    EXPECT_EQ(store.recordings().size(), 4u) << "only the fresh recording was added";
}

TEST_F(TranscriptionQueueWorkTest, AJobStoresTheTranscriptAndWaveformAndClearsTheStage) {
    auto r = recording("REC010.wav");
    // Given before the job runs, so the check further down can tell samples that were kept from
    // samples that were wiped.
    r.waveformSamples = std::vector<float>{0.5f};
    ASSERT_TRUE(store.add(r));
    settings.setSimultaneousTranscriptions(1);
    queue.restore();
    EXPECT_TRUE(queue.enqueue(r.id, "Standup"));
    // The waiting text is there straight after queueing, before main has run anything.
    EXPECT_EQ(tracker.stage(r.id), TranscriptionQueue::waitingText);
    // Runs main until the job has left the queue; the checks below read what it stored and would
    // come too early otherwise.
    main.executor().drainUntil([&] { return !queue.isQueued(r.id); });
    EXPECT_EQ(notes.files, std::vector<fs::path>{r.localAudioURL});
    EXPECT_EQ(notes.templates, std::vector<std::string>{"Standup"});
    EXPECT_EQ(notes.audioFiles, std::vector<fs::path>{r.localAudioURL})
        << "the notes are asked for the recording, so a template picked meanwhile is kept";
    EXPECT_EQ(store.recording(r.id)->transcriptText, "spoken words");
    EXPECT_EQ(store.recording(r.id)->waveformSamples, std::vector<float>{0.5f})
        << "an unreadable file gives no waveform and the old samples stay";
    EXPECT_FALSE(tracker.stage(r.id));
    EXPECT_FALSE(queue.enqueue(r.id, "Standup")) << "it has its transcript now";
}

// The app quits or crashes while a card copy's notes are written: its transcript is
// on the recording already, and the next launch leaves it there to have its notes
// written on request, instead of transcribing it all again.
TEST_F(TranscriptionQueueWorkTest, TheTranscriptIsSavedBeforeTheNotesAndARestartKeepsIt) {
    // The job is left unfinished on purpose: its notes are never answered in this test, as when
    // the app ends in the middle of them.
    const auto r = queuedUntilItsNotes("REC030.wav");
    EXPECT_EQ(tracker.stage(r.id), TranscriptionQueue::writingText);

    // The next launch, over what this one left on the disk.
    UserDefaults laterDefaults{fs::path()};
    // A second store over the same folders has nothing in memory from the first, so it can show
    // only what was saved to disk.
    RecordingStore laterStore{paths, clock, laterDefaults};
    ASSERT_TRUE(laterStore.recording(r.id));
    EXPECT_EQ(laterStore.recording(r.id)->transcriptText, "spoken words");
    ProcessingTracker laterTracker;
    InstantNotes laterNotes;
    // Starts from the first ledger's items, so the unfinished job is still listed and restoring
    // has to decide what becomes of it.
    MemoryTranscriptionQueueLedger laterLedger{ledger.items()};
    TranscriptionQueue later{laterLedger,
                             TranscriptionQueueWork::live(laterStore, laterTracker, settings, laterNotes, onlyOpenAI),
                             script.modelWait(), clock};
    later.restore();
    // Gives a job that restoring might have started its chance to run; without this the empty file
    // list below would prove little.
    main.drain();
    EXPECT_FALSE(later.isQueued(r.id));
    EXPECT_TRUE(laterNotes.files.empty()) << "not transcribed again";
    EXPECT_FALSE(laterTracker.stage(r.id));
}

// The notes are stored in the turn they come in: nothing, a template picked say, falls between them and
// their storing, where neither the note pipeline nor the stored notes would follow it.
TEST_F(TranscriptionQueueWorkTest, TheNotesAreStoredInTheTurnTheyCome) {
    const auto r = queuedUntilItsNotes("REC050.wav");
    EXPECT_TRUE(queue.isQueued(r.id));
    EXPECT_TRUE(tracker.hasNoteRun(r.id));
    // Answers the notes directly, and main is not drained before the checks that follow. Had the
    // storing been posted for later, the job would still be queued and its note run still marked.
    notes.heldNotes();
    EXPECT_FALSE(queue.isQueued(r.id)) << "stored, and the job over";
    EXPECT_FALSE(tracker.hasNoteRun(r.id));
}

TEST_F(TranscriptionQueueWorkTest, ARecordingDeletedBeforeItsJobIsDroppedSilently) {
    auto r = recording("REC020.wav");
    auto other = recording("REC021.wav");
    ASSERT_TRUE(store.add(r) && store.add(other));
    queue.restore();
    // The hold keeps both jobs waiting, so the deletion is sure to come before either of them
    // starts.
    const Uuid hold = queue.hold();
    queue.enqueue(r.id, "Meeting");
    queue.enqueue(other.id, "Meeting");
    // Two were queued and one is deleted, so the summary has to say 1 although no job has run yet.
    store.deleteRecording(r.id);
    // The feed counts what still waits.
    EXPECT_EQ(TranscriptionQueueWording::summary(queue.progress()),
              "1 recording waiting to be transcribed. They start when the Pocket card has finished copying.");
    queue.releaseHold(hold);
    main.executor().drainUntil([&] { return queue.items().empty(); });
    EXPECT_FALSE(queue.isQueued(r.id));
    // The other recording is still transcribed, so dropping the deleted one does not stop the
    // queue behind it.
    EXPECT_EQ(notes.files, std::vector<fs::path>{other.localAudioURL});
    EXPECT_FALSE(tracker.stage(r.id));
}

TEST_F(TranscriptionQueueWorkTest, ACloudModeThatCannotBeTakenCountsAsOnThisComputer) {
    // Made once, before the loop changes the setting, so the answer has to follow the engine
    // chosen at the time of each call.
    const auto work = TranscriptionQueueWork::live(store, tracker, settings, notes, onlyOpenAI);
    using Mode = TranscriptionEngineMode;
    // An unknown name falls back to this computer. OpenAI passes the filter and is remote, while
    // ElevenLabs is turned into the on-device mode by it and so counts as local.
    for (const auto& [engine, onDevice] : std::vector<std::pair<std::string, bool>>{
             {std::string(transcriptionEngineMode::rawValue(Mode::onDeviceWhisper)), true},
             {"no such engine", true},
             {std::string(transcriptionEngineMode::rawValue(Mode::openAI)), false},
             {std::string(transcriptionEngineMode::rawValue(Mode::elevenLabs)), true}}) {
        settings.setTranscriptionEngine(engine);
        EXPECT_EQ(work.onDevice(), onDevice) << engine;
    }
}

} // namespace
} // namespace nembit
