// A recording copied off the card and queued survives a crash at any moment
// of its saves: the next start holds it, with the id its queue item waits
// for, and resumes its transcription, whether the library's index took it or
// only its audio was there.
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/DefaultsTranscriptionQueueLedger.h"
#include "library/RecordingStore.h"
#include "support/ScriptedTranscriptionWork.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "transcription/TranscriptionQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

Uuid copyId(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "A0000000-0000-4000-8000-%012d", i);
    return *Uuid::parse(text);
}

// The card copy `i` as the transfer hands it over: its audio in the Recordings folder.
AudioRecordingSession cardCopy(const AppPaths& paths, int i) {
    AudioRecordingSession r;
    r.id = copyId(i);
    r.title = "Card recording " + std::to_string(i);
    r.createdAt = Date{800000000.0 + i};
    r.duration = 2;
    r.source = AudioCaptureType::hardwareDump;
    r.sourceDeviceName = "Pocket card";
    r.localAudioURL =
        paths.recordings() / ("Pocket_80000" + std::to_string(i) + "_20250314_0915" + std::to_string(10 + i) + ".mp3");
    r.category = "Meeting";
    test::writeFile(r.localAudioURL, std::string(8000, 'a'));
    r.fileSizeBytes = 8000;
    return r;
}

// The queue's work over the library: a recording is ready once the library holds it with its audio.
TranscriptionQueueWork workOver(RecordingStore& store, test::ScriptedTranscriptionWork& script) {
    TranscriptionQueueWork work = script.work();
    work.isReady = [&store](const Uuid& id) {
        const auto* r = store.recording(id);
        std::error_code ec;
        return r && fs::exists(r->localAudioURL, ec);
    };
    work.hasNotes = [&store](const Uuid& id) {
        const auto* r = store.recording(id);
        return r && r->transcriptText && !r->transcriptText->empty();
    };
    return work;
}

// The library read at once and its queue over it, restored.
struct OpenLibrary {
    OpenLibrary(const AppPaths& paths, UserDefaults& defaults)
        : store(paths, clock, defaults), ledger(defaults),
          queue(ledger, workOver(store, script), script.modelWait(), clock) {
        queue.restore();
    }
    FakeClock clock;
    RecordingStore store;
    test::ScriptedTranscriptionWork script;
    DefaultsTranscriptionQueueLedger ledger;
    TranscriptionQueue queue;
};

TEST(TranscriptionQueueCrashTest, ACardCopyQueuedBeforeACrashIsTranscribedAtTheNextStart) {
    struct Case {
        const char* what;
        // Whether the library's index is written at all before the kill.
        bool indexWrites;
        // The card copies queued before the kill.
        int queued;
    };
    for (const Case& c : {Case{"the index write never comes", false, 1}, Case{"killed as the writes go on", true, 6}}) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const AppPaths paths = AppPaths::underRoot(dir.path());
        fs::create_directories(paths.recordings());
        int copies[2];
        ASSERT_EQ(::pipe(copies), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(copies[0]);
            test::ManualMain main;
            FakeClock clock;
            UserDefaults defaults(paths.userDefaultsFile());
            ManualExecutor background, heldWriter;
            std::unique_ptr<SerialQueue> writer;
            if (c.indexWrites) writer = std::make_unique<SerialQueue>("com.nembit.library.index");
            RecordingStore store(paths, clock, defaults, background, main.executor(), nullptr,
                                 writer ? static_cast<Executor*>(writer.get()) : &heldWriter);
            for (int turn = 0; store.detailsLoading() && turn < 100; ++turn) {
                background.drain();
                main.drain();
            }
            test::ScriptedTranscriptionWork script;
            DefaultsTranscriptionQueueLedger ledger(defaults);
            TranscriptionQueue queue(ledger, workOver(store, script), script.modelWait(), clock);
            queue.restore();
            queue.hold();
            // A byte out once each copy is queued.
            for (int i = 0; i < 100000; ++i) {
                if (queue.addAndEnqueue(store, cardCopy(paths, i), "Meeting") != "queued") ::_exit(1);
                main.drain();
                if (::write(copies[1], "q", 1) != 1) ::_exit(0);
                if (!c.indexWrites) break;
            }
            for (int wait = 0; wait < 600; ++wait) ::pause();
            ::_exit(0);
        }
        ::close(copies[1]);
        char byte;
        int queued = 0;
        while (queued < c.queued && ::read(copies[0], &byte, 1) == 1) ++queued;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Every copy queued up to the kill counts.
        while (::read(copies[0], &byte, 1) == 1) ++queued;
        ::close(copies[0]);
        ASSERT_GE(queued, c.queued);

        test::ManualMain main;
        UserDefaults defaults(paths.userDefaultsFile());
        OpenLibrary next(paths, defaults);
        main.drain();
        for (int i = 0; i < queued; ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(next.store.recording(copyId(i))) << "held under the id its item waits for";
            EXPECT_TRUE(next.queue.isQueued(copyId(i)));
        }
        ASSERT_FALSE(next.script.transcribeCalls.empty());
        EXPECT_EQ(next.script.transcribeCalls.front(), copyId(0)) << "its transcription starts again";
    }
}

// The copy's item and where its audio lies are in the settings before the
// library hands its write over; so is where the audio of a held recording
// queued by a second copy lies. An item done takes its name with it.
TEST(TranscriptionQueueCrashTest, TheItemIsSavedBeforeTheLibrarySavesTheCopy) {
    test::ManualMain main;
    test::TempDir dir;
    const AppPaths paths = AppPaths::underRoot(dir.path());
    UserDefaults defaults{fs::path()};
    OpenLibrary library(paths, defaults);
    auto& [clock, store, script, ledger, queue] = library;
    queue.hold();

    std::vector<std::string> seen;
    auto watch = store.recordingsChanged.connect([&] {
        const auto items = ledger.load();
        const auto names = ledger.loadAudioNames();
        const Uuid id = store.recordings().front().id;
        const bool held = std::any_of(items.begin(), items.end(), [&](const auto& i) { return i.recordingId == id; });
        seen.push_back(held && names.count(id) ? names.at(id) : "not in the ledger");
    });
    const auto copy = cardCopy(paths, 0);
    EXPECT_EQ(queue.addAndEnqueue(store, copy, "Meeting"), "queued");
    EXPECT_EQ(seen, std::vector<std::string>{copy.localAudioURL.filename().string()});

    auto earlier = cardCopy(paths, 1);
    earlier.id = Uuid::random();
    ASSERT_TRUE(store.add(earlier));
    EXPECT_EQ(queue.addAndEnqueue(store, cardCopy(paths, 1), "Meeting"), "queued the note already held");
    EXPECT_EQ(ledger.loadAudioNames().at(earlier.id), earlier.localAudioURL.filename().string());

    EXPECT_TRUE(queue.withdraw(copy.id));
    EXPECT_TRUE(queue.withdraw(earlier.id));
    EXPECT_TRUE(ledger.loadAudioNames().empty());
    EXPECT_FALSE(defaults.contains(DefaultsTranscriptionQueueLedger::kAudioNamesKey));
}

} // namespace
} // namespace nembit
