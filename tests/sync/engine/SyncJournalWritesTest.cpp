// The changes made while no engine listens reach the journal on the index's
// writer, not in the edit: an index write puts the journal's part of it on
// disk first, so a crash at any moment leaves no index holding a change the
// journal lost; a failed append is said and tried again; and whatever reads
// the journal (the engine's scan, an account taking the library) sees every
// change handed to it before.
#include "base/SaveProblems.h"
#include "library/sync/SyncWrites.h"
#include "support/SyncEngineRig.h"
#include "support/SyncLibraryStack.h"
#include "support/TempDir.h"
#include "sync/account/SyncLibraryOwner.h"
#include "sync/engine/SyncEngine.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

class SyncJournalWritesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    FakeClock clock{Date{800000000}};
    ManualExecutor main, background, writer;
    std::unique_ptr<test::SyncLibraryStack> stack;

    void SetUp() override {
        stack = std::make_unique<test::SyncLibraryStack>(dir.path(), clock, main, &background, &writer);
        for (int turn = 0; stack->recordings.detailsLoading() && turn < 100; ++turn) {
            background.drain();
            main.drain();
        }
        ASSERT_FALSE(stack->recordings.detailsLoading());
    }
    Uuid added(const std::string& title) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = clock.now();
        r.localAudioURL = stack->paths.recordings() / ("Nembit_Live_" + title + ".wav");
        test::writeFile(r.localAudioURL, std::string(1000, 'a'));
        r.fileSizeBytes = 1000;
        EXPECT_TRUE(stack->recordings.add(r));
        settle();
        clock.advance(std::chrono::seconds(1));
        return r.id;
    }
    // Every write handed over, and its result taken in.
    void settle() {
        for (int turn = 0; (writer.pending() > 0 || main.pending() > 0) && turn < 100; ++turn) {
            writer.drain();
            main.drain();
        }
    }
    fs::path journalFile() const { return *stack->journal().file(); }
    // The keys the journal's file holds for an item as changed at `at` (now by default): the clock moved
    // on since it was added.
    std::set<std::string> journalled(const Uuid& id, std::optional<Date> at = std::nullopt) const {
        const auto entries = stack->journal().load(clock.now());
        const auto it = entries.find(id.toLowerString());
        std::set<std::string> keys;
        if (it != entries.end())
            for (const auto& [key, changed] : it->second.keys)
                if (changed == at.value_or(clock.now())) keys.insert(key);
        return keys;
    }
    std::string indexedTitle(const Uuid& id) const {
        const auto index = nlohmann::json::parse(test::readFile(stack->recordings.fileURL()));
        for (const auto& r : index)
            if (r["id"] == id.toString()) return r["title"];
        return {};
    }
};

// An edit returns before the journal is written. A rename made while the
// star's index write still waits goes into that write, and the write puts the
// rename in the journal before the index holds it.
TEST_F(SyncJournalWritesTest, TheIndexWriteHoldingAChangeWritesItsJournalFirst) {
    const Uuid a = added("a"), b = added("b");
    stack->recordings.toggleStar(a);
    EXPECT_FALSE(journalled(a).count("isStarred")) << "the edit does not write the journal";
    ASSERT_TRUE(writer.runOne()) << "the journal's write";
    EXPECT_TRUE(journalled(a).count("isStarred"));

    stack->recordings.modify(b, [](AudioRecordingSession& r) { r.title = "b renamed"; });
    EXPECT_FALSE(journalled(b).count("title"));
    ASSERT_TRUE(writer.runOne()) << "the star's index write, which takes the rename";
    EXPECT_EQ(indexedTitle(b), "b renamed");
    EXPECT_TRUE(journalled(b).count("title")) << "the index holds the rename: the journal has it";
    settle();
    EXPECT_FALSE(stack->adapter->journalRetry().problem());
}

// Killed again and again while it edits, writes piling up behind one another,
// the library never leaves an index holding a rename the journal lacks.
TEST_F(SyncJournalWritesTest, AKillAtAnyMomentLeavesNoIndexAheadOfTheJournal) {
    std::vector<Uuid> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(added("r" + std::to_string(i)));
    stack.reset();
    for (int kill = 1; kill <= 6; ++kill) {
        SCOPED_TRACE(kill);
        int edits[2];
        ASSERT_EQ(::pipe(edits), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(edits[0]);
            ManualExecutor childMain, childBackground;
            SerialQueue childWriter("com.nembit.library.index");
            FakeClock childClock{Date{800000000.0 + 100000.0 * kill}};
            test::SyncLibraryStack s(dir.path(), childClock, childMain, &childBackground, &childWriter);
            for (int turn = 0; s.recordings.detailsLoading() && turn < 100; ++turn) {
                childBackground.drain();
                childMain.drain();
            }
            // A rename each turn, none waiting for its write; a byte out as each write ends.
            bool out = true;
            auto written = s.recordings.saveStatusChanged.connect([&] { out = out && ::write(edits[1], "w", 1) == 1; });
            for (int i = 0; i < 1000000 && out; ++i) {
                childClock.advance(std::chrono::seconds(1));
                s.recordings.modify(ids[std::size_t(i) % ids.size()], [&](AudioRecordingSession& r) {
                    r.title = "t" + std::to_string(kill) + "-" + std::to_string(i);
                });
                childMain.drain();
            }
            ::_exit(0);
        }
        ::close(edits[1]);
        char byte;
        for (int read = 0; read < kill * 3 && ::read(edits[0], &byte, 1) == 1; ++read) {
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(edits[0]);

        const AppPaths paths = AppPaths::underRoot(dir.path());
        UserDefaults defaults{fs::path()};
        RecordingStore reread(paths, clock, defaults);
        ASSERT_EQ(reread.recordings().size(), ids.size());
        const auto entries = SyncJournal::forOwner(paths.applicationSupport() / "Sync", "owner").load(clock.now());
        for (const auto& r : reread.recordings()) {
            if (r.title.rfind("t" + std::to_string(kill) + "-", 0) != 0) continue;
            const auto entry = entries.find(r.id.toLowerString());
            ASSERT_NE(entry, entries.end()) << r.title;
            ASSERT_TRUE(entry->second.keys.count("title")) << r.title;
            EXPECT_GE(entry->second.keys.at("title"), *r.updatedAt) << r.title;
        }
    }
}

// A journal that refuses the change is said once its write failed, and the
// change waits for the retry; the index is written all the same. The quit's
// last try writes what still waits, on the writer the quit waits for.
TEST_F(SyncJournalWritesTest, AFailedAppendIsSaidAndTriedAgain) {
    const Uuid a = added("a");
    SaveProblems problems;
    problems.watch(stack->adapter->journalRetry());
    fs::remove(journalFile());
    fs::create_directories(journalFile() / "blocker");

    const Date starredAt = clock.now();
    stack->recordings.toggleStar(a);
    EXPECT_FALSE(stack->adapter->journalRetry().problem()) << "nothing is known to have failed yet";
    settle();
    ASSERT_TRUE(stack->adapter->journalRetry().problem());
    EXPECT_EQ(stack->adapter->journalRetry().problem()->rfind("Your changes waiting to sync could not be saved. ", 0),
              0u);
    EXPECT_TRUE(stack->recordings.holdsSavedRecording(a));

    // Tried again after its pause, and written then.
    fs::remove_all(journalFile());
    clock.advance(std::chrono::seconds(5));
    EXPECT_TRUE(writer.pending() > 0);
    settle();
    EXPECT_FALSE(stack->adapter->journalRetry().problem());
    EXPECT_TRUE(journalled(a, starredAt).count("isStarred"));

    // Refused again: the quit's last try takes it, on the writer.
    fs::remove(journalFile());
    fs::create_directories(journalFile() / "blocker");
    stack->recordings.modify(a, [](AudioRecordingSession& r) { r.title = "a renamed"; });
    settle();
    ASSERT_TRUE(stack->adapter->journalRetry().problem());
    fs::remove_all(journalFile());
    problems.retryAll();
    EXPECT_FALSE(journalled(a).count("title"));
    settle();
    EXPECT_TRUE(journalled(a).count("title"));
    EXPECT_FALSE(stack->adapter->journalRetry().problem());
}

// The engine's scan reads the journal with every change handed to it, those
// the writer has not taken yet included, and what it forgets stays forgotten.
TEST_F(SyncJournalWritesTest, AScanAfterAppendsSeesThem) {
    const Uuid a = added("a");
    stack->recordings.toggleStar(a);
    const auto folder = *stack->folders.create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    ASSERT_TRUE(writer.pending() > 0);

    const auto entries = stack->adapter->journalEntries();
    ASSERT_TRUE(entries.count(a.toLowerString()));
    EXPECT_TRUE(entries.at(a.toLowerString()).keys.count("isStarred"));
    EXPECT_TRUE(entries.count(folder.id.toLowerString()));

    stack->adapter->forgetJournalEntries({a.toLowerString(), folder.id.toLowerString()});
    settle();
    EXPECT_TRUE(stack->journal().load(clock.now()).empty()) << "no write still to come brings them back";
    EXPECT_TRUE(stack->adapter->journalEntries().empty());
}

// With sync set up, the engine's state that an edit changes is written on
// the same writer: the edit returns before the state file changes.
TEST_F(SyncJournalWritesTest, AnEditLeavesTheEnginesStateToTheWriter) {
    test::SyncEngineRig rig;
    const Uuid a = added("a");
    const fs::path stateFile = dir.path() / "state.json";
    const auto engine =
        SyncEngine::make(rig.client, stack->adapter, rig.key, clock, {stateFile, std::chrono::seconds(2), "1.0"});
    engine->scanLibrary();
    settle();
    ASSERT_TRUE(fs::exists(stateFile));
    const std::string scanned = test::readFile(stateFile);

    stack->recordings.toggleStar(a);
    EXPECT_EQ(test::readFile(stateFile), scanned) << "the edit does not write the state";
    settle();
    EXPECT_NE(test::readFile(stateFile), scanned) << "the writer wrote the starred item's state";
    engine->stop();
}

// An account taking a library nobody owned takes the changes journalled
// before it too, those still to be written included.
TEST_F(SyncJournalWritesTest, AnAccountTakingTheLibraryTakesTheChangesStillToBeWritten) {
    const fs::path syncFolder = dir.path() / "Sync";
    UserDefaults defaults{fs::path()};
    SyncWrites writes(&writer, main, {});
    const Uuid id = Uuid::random();
    writes.append(SyncJournal::forOwner(syncFolder, SyncJournal::unownedName),
                  {SyncLocalChange::edited(SyncKind::folder, id, {"name"}, {}, clock.now())}, clock.now());
    SyncLibraryOwner::claimUnowned(defaults, "account-7", syncFolder, clock.now(), &writes);
    writer.drain();
    const auto owned = SyncJournal::forOwner(syncFolder, SyncLibraryOwner::tag("account-7")).load(clock.now());
    EXPECT_TRUE(owned.count(id.toLowerString()));
    EXPECT_FALSE(fs::exists(*SyncJournal::forOwner(syncFolder, SyncJournal::unownedName).file()));
}

} // namespace
} // namespace nembit
