/*
 * Runs the launch task on a real recording store, settings and transcription queue in a temporary
 * folder, with a fixed clock and a signed-out sync account. The task reaches them through getters,
 * so the getters, or the watchers a test puts in their place, record the order of the steps. The
 * tests then check what a launch leaves behind: audio files, dates and queue items.
 */
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "wiring/NembitLaunchTask.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/RecordingStore.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "sync/account/SyncAccount.h"
#include "library/DefaultsTranscriptionQueueLedger.h"
#include "support/ScriptedTranscriptionWork.h"
#include "transcription/TranscriptionQueue.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// Members are built top to bottom and destroyed in reverse, so each stands below what it refers
// to: queue, for one, needs ledger, script and clock.
class NembitLaunchTaskTest : public ::testing::Test {
protected:
    test::TempDir dir;
    AppPaths paths = AppPaths::underRoot(dir.path());
    FakeClock clock{Date{800000000.0}};
    UserDefaults defaults{fs::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), std::make_shared<AbsentSecretBackend>()};
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{}; }, clock};
    std::unique_ptr<RecordingStore> store;
    int syncStarts = 0;
    // Signed out: each start asks who is signed in once and stops there.
    SyncAccount sync{{.userId = [this]() -> std::optional<std::string> {
        ++syncStarts;
        return std::nullopt;
    }}};
    DefaultsTranscriptionQueueLedger ledger{defaults};
    test::ScriptedTranscriptionWork script;
    TranscriptionQueue queue{ledger, script.work(), script.modelWait(), clock};
    std::vector<std::string> order;
    test::LogCapture log;

    // Getters note their name when called, not when a step ends, and the clock's notes nothing, so
    // a launch leaves four names. A test that needs the zone or the card sets it on the returned
    // task.
    NembitLaunchTask task() {
        return {[this]() -> SyncAccount& { order.push_back("sync"); return sync; },
                [this]() -> RecordingStore& {
                    order.push_back("store");
                    // A store the test made beforehand is kept, along with the executors it was
                    // given.
                    if (!store) store = std::make_unique<RecordingStore>(paths, clock, defaults);
                    return *store;
                },
                [this]() -> AppSettings& { order.push_back("settings"); return settings; },
                [this]() -> TranscriptionQueue& { order.push_back("queue"); return queue; },
                [this]() -> Clock& { return clock; },
                {},
                {}};
    }

    // A transcribed recording eight days old with its audio on disk.
    AudioRecordingSession oldRecording(const std::string& name) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = name;
        // 800000000 - 8 * 86400 = 799308800, old enough for "week" to remove the audio.
        r.createdAt = Date{clock.now().secondsSinceReferenceDate - 8 * 86400.0};
        r.duration = 60;
        r.sourceDeviceName = "Microphone";
        r.localAudioURL = paths.recordings() / ("Nembit_Live_" + name + ".wav");
        r.fileSizeBytes = 4;
        r.category = "Meeting";
        r.transcriptText = "words";
        test::writeFile(r.localAudioURL, "RIFF");
        return r;
    }
};

TEST_F(NembitLaunchTaskTest, RunsItsStepsInOrderEachTimeAndRestoresTheQueueOnce) {
    store = std::make_unique<RecordingStore>(paths, clock, defaults);
    const AudioRecordingSession kept = oldRecording("kept");
    const AudioRecordingSession queued = oldRecording("queued");
    store->add(kept);
    store->add(queued);
    // The queue object already exists by now, so this item can reach it only when the launch
    // restores the queue from the ledger.
    defaults.setData("transcriptionQueue.items", R"([{"recordingId":")" + queued.id.toString() +
                                                     R"(","theme":"Meeting","enqueuedAt":1,"attempts":0}])");

    struct Case {
        const char* retention;
        bool audioKept;
    };
    // Unknown and empty values keep audio forever; the queued recording is always spared.
    for (const Case& c : {Case{"", true}, Case{"weekly", true}, Case{"forever", true}, Case{"week", false}}) {
        // "week" has to be the last pass: it deletes the audio of "kept", and nothing writes that
        // file again.
        settings.setAudioRetention(c.retention);
        order.clear();
        task()();
        EXPECT_EQ(order, (std::vector<std::string>{"sync", "store", "settings", "queue"})) << c.retention;
        EXPECT_EQ(fs::exists(kept.localAudioURL), c.audioKept) << c.retention;
        EXPECT_TRUE(fs::exists(queued.localAudioURL)) << c.retention;
    }
    EXPECT_EQ(syncStarts, 4) << "sync start runs on every launch task";
    EXPECT_EQ(queue.items().size(), 1u);
    EXPECT_TRUE(queue.isQueued(queued.id));
    // Four launches used four separate task objects, so what keeps the restore to one time cannot
    // be held in the task.
    EXPECT_EQ(script.hasNotesCalls, 1) << "the queue is restored once per process";
}

TEST_F(NembitLaunchTaskTest, StepsWaitForTheLibraryAndRunInTheirOrderOnceItIsIn) {
    auto written = std::make_unique<RecordingStore>(paths, clock, defaults);
    const AudioRecordingSession due = oldRecording("due");
    const AudioRecordingSession queued = oldRecording("queued");
    written->add(due);
    written->add(queued);
    // The first store is gone before the second opens the same folder, so the second has to load
    // both recordings from disk.
    written.reset();
    defaults.setData("transcriptionQueue.items", R"([{"recordingId":")" + queued.id.toString() +
                                                     R"(","theme":"Meeting","enqueuedAt":1,"attempts":0}])");
    settings.setAudioRetention("week");
    ManualExecutor background, main;
    // Made before the launch so that the task's getter hands out this store, whose loading waits
    // on the two manual executors.
    store = std::make_unique<RecordingStore>(paths, clock, defaults, background, main);
    std::vector<std::string> steps;
    SyncAccount watchedSync{{.userId = [&]() -> std::optional<std::string> {
        // The audio's presence dates this step: if sync asked before retention had deleted the
        // file, the longer text would break the comparison below.
        steps.push_back(fs::exists(due.localAudioURL) ? "sync before retention" : "sync");
        return std::nullopt;
    }}};
    script.onHasNotes = [&](const Uuid& id) {
        // A store that has not loaded yet does not find the recording, which shows a queue
        // restored too early.
        steps.push_back(store->recording(id) ? "queue" : "queue before load");
    };
    TranscriptionQueue watchedQueue{ledger, script.work(), script.modelWait(), clock};
    NembitLaunchTask launch = task();
    launch.syncAccount = [&]() -> SyncAccount& { return watchedSync; };
    launch.transcriptionQueue = [&]() -> TranscriptionQueue& { return watchedQueue; };

    launch();
    // The launch call returns with its steps still pending: neither sync nor the queue has been
    // asked, and retention has deleted nothing.
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(fs::exists(due.localAudioURL));
    background.drain();
    main.drain();
    EXPECT_EQ(steps, (std::vector<std::string>{"sync", "queue"}));
    EXPECT_FALSE(fs::exists(due.localAudioURL));
    EXPECT_TRUE(fs::exists(queued.localAudioURL));
}

TEST_F(NembitLaunchTaskTest, CardRecordingsDatedInTheComputersZoneAreCorrectedAndTheCardConnects) {
    store = std::make_unique<RecordingStore>(paths, clock, defaults);
    AudioRecordingSession card = oldRecording("card");
    card.source = AudioCaptureType::hardwareDump;
    card.localAudioURL = paths.recordings() / "Pocket_1738315800_20240105_PH20240105093000.mp3";
    // The card recording points to a new path, so it needs a file there; the one oldRecording
    // wrote has another name.
    test::writeFile(card.localAudioURL, "audio");
    // 09:30 on the card's UTC clock, once read as 09:30 in New York.
    card.createdAt = Date::fromUnixSeconds(1704447000 + 5 * 3600);
    store->add(card);
    int connects = 0;
    NembitLaunchTask launch = task();
    launch.zoneId = [] { return std::string("America/New_York"); };
    launch.connectCard = [&] { ++connects; };
    launch();
    // The stored date is 1704447000 + 18000 = 1704465000, or 14:30 UTC. New York is five hours
    // behind UTC in January, so the correction takes 18000 off and gives 09:30 UTC, the time in
    // the file name.
    EXPECT_EQ(store->recording(card.id)->createdAt, Date::fromUnixSeconds(1704447000));
    EXPECT_EQ(connects, 1);
    launch();
    // A second correction would move the date another five hours back, to 1704429000.
    EXPECT_EQ(store->recording(card.id)->createdAt, Date::fromUnixSeconds(1704447000)) << "corrected once";
}

} // namespace
} // namespace nembit
