// The library's index written on a writer of its own: saves made meanwhile
// are written together by the next write, the last state winning; what the
// store reports follows the write that holds the change; a crash at any
// moment leaves the old file or the new one whole; and what the index never
// took is kept, as the app ends, where the next start takes it up.
#include "library/RecordingStore.h"

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/Json.h"
#include "base/UserDefaults.h"
#include "library/KeptRecords.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using json::Json;

class RecordingStoreWriterTest : public ::testing::Test {
protected:
    test::TempDir dir;
    AppPaths paths = AppPaths::underRoot(dir.path());
    FakeClock clock{Date{800000000.0}};
    UserDefaults defaults{fs::path()};
    test::LogCapture log;
    ManualExecutor background, main, writer;
    std::unique_ptr<RecordingStore> store;

    fs::path indexFile() const { return paths.documents() / RecordingStore::kIndexFileName; }
    Json fileJson() const { return Json::parse(test::readFile(indexFile())); }

    AudioRecordingSession record(const std::string& title, double createdAt) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = Date{createdAt};
        r.duration = 60;
        r.sourceDeviceName = "Microphone";
        r.localAudioURL = paths.recordings() / ("Nembit_Live_" + title + ".wav");
        r.fileSizeBytes = 1000;
        r.category = "Meeting";
        r.transcriptText = "We ship " + title + " on Friday.";
        r.summary = "Shipping " + title + ".";
        r.actionItems = std::vector<ActionItem>{
            {Uuid::random(), "Send the notes", std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, std::nullopt}};
        return r;
    }
    // Its audio, written as a recording's is, once the library is open: found before, it would be an orphan's.
    void writeAudio(const AudioRecordingSession& r) const { test::writeFile(r.localAudioURL, std::string(1000, 'a')); }
    // The index as a store read at once leaves it, with these records.
    void writeLibrary(const std::vector<AudioRecordingSession>& records) {
        RecordingStore first(paths, clock, defaults);
        for (const auto& r : records) {
            writeAudio(r);
            first.add(r);
        }
    }
    // A store that loads on `background`, applies on `main` and writes on `writer`, loaded whole.
    RecordingStore& openWriting() {
        store = std::make_unique<RecordingStore>(paths, clock, defaults, background, main, nullptr, &writer);
        for (int turn = 0; store->detailsLoading() && turn < 100; ++turn) {
            background.drain();
            main.drain();
        }
        EXPECT_FALSE(store->detailsLoading());
        return *store;
    }
    // What the index holds of a record, by its title.
    Json saved(const std::string& title) const {
        for (const auto& r : fileJson())
            if (r["title"] == title) return r;
        return Json();
    }
};

// Star, rename, tick and move come while a write is under way: the file takes
// none of them until a write does, and the writes after it are one, of the
// last state, which the next start reads whole.
TEST_F(RecordingStoreWriterTest, SavesDuringAWriteAreWrittenTogetherTheLastStateWinning) {
    writeLibrary({record("a", 100), record("b", 200), record("c", 300)});
    auto& s = openWriting();
    const auto id = [&](const std::string& title) {
        for (const auto& r : s.recordings())
            if (r.title == title) return r.id;
        return Uuid();
    };
    const Uuid a = id("a"), b = id("b"), c = id("c");
    const std::string before = test::readFile(indexFile());

    s.toggleStar(a);
    EXPECT_EQ(test::readFile(indexFile()), before) << "the save returns before the write";
    EXPECT_TRUE(s.savingInBackground());
    EXPECT_FALSE(s.holdsSavedRecording(a));
    ASSERT_TRUE(writer.runOne()) << "the star's write";

    // Its result is not in yet: these follow it in one write.
    s.modify(a, [](AudioRecordingSession& r) { r.title = "a renamed"; });
    s.toggleActionItem(b, s.recording(b)->actionItems->front().id);
    const Uuid folder = Uuid::random();
    s.setClientFolder(c, folder);
    s.toggleStar(a);
    EXPECT_EQ(writer.pending(), 1u) << "one write for every save made meanwhile";
    std::vector<std::string> steps;
    s.whenWritten([&] { steps.push_back(s.holdsSavedRecording(a) ? "a saved" : "a not saved"); });
    main.drain();
    EXPECT_TRUE(steps.empty()) << "the star's write does not hold the later saves";
    EXPECT_FALSE(s.holdsSavedRecording(a));
    EXPECT_EQ(saved("a")["isStarred"], true);

    writer.drain();
    main.drain();
    EXPECT_EQ(steps, std::vector<std::string>{"a saved"});
    EXPECT_FALSE(s.savingInBackground());
    EXPECT_EQ(saved("a renamed")["isStarred"], false);
    EXPECT_EQ(saved("b")["actionItems"][0]["isCompleted"], true);
    EXPECT_EQ(saved("c")["clientFolderId"], folder.toString());
    EXPECT_TRUE(saved("a").is_null());

    // The bytes the writes left serve the saves after them.
    s.toggleStar(b);
    writer.drain();
    main.drain();
    const auto held = s.recordings();
    RecordingStore reread(paths, clock, defaults);
    EXPECT_TRUE(reread.recordings() == held);
}

// What a save says follows its write: nothing is called saved while the
// write is to come, and a write that fails leaves the record unsaved, said.
TEST_F(RecordingStoreWriterTest, WhatASaveReportsFollowsTheWriteThatHoldsIt) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the write fails" : "the write gets through");
        fs::remove_all(paths.documents());
        auto& s = openWriting();
        if (fails) fs::create_directories(indexFile() / "blocker");
        const AudioRecordingSession r = record("Standup", 100);
        writeAudio(r);
        ASSERT_TRUE(s.add(r));
        int told = 0;
        auto watch = s.saveStatusChanged.connect([&] { ++told; });
        bool written = false;
        s.whenWritten([&] { written = true; });
        EXPECT_FALSE(s.holdsSavedRecording(r.id));
        EXPECT_FALSE(s.holdsSavedAudioFile(r.localAudioURL));
        EXPECT_FALSE(s.saveProblem());
        EXPECT_FALSE(written);

        writer.drain();
        main.drain();
        EXPECT_TRUE(written);
        EXPECT_EQ(told, 1) << "whoever waits for the write hears it end";
        EXPECT_EQ(s.holdsSavedRecording(r.id), !fails);
        EXPECT_EQ(s.holdsSavedAudioFile(r.localAudioURL), !fails);
        EXPECT_EQ(s.saveProblem().has_value(), fails);
        EXPECT_EQ(s.unwrittenTitles(), fails ? std::vector<std::string>{"Standup"} : std::vector<std::string>{});
        store.reset();
        fs::remove_all(paths.documents());
    }
}

// Killed while it writes, again and again, the library leaves an index that
// reads whole, as one of the saves made it.
TEST_F(RecordingStoreWriterTest, AKillAtAnyMomentLeavesTheOldFileOrTheNewWhole) {
    std::vector<AudioRecordingSession> records;
    for (int i = 0; i < 40; ++i) {
        AudioRecordingSession r = record("r" + std::to_string(i), 100 + i);
        r.transcriptText = std::string(20000, 'w');
        records.push_back(r);
    }
    writeLibrary(records);
    for (int kill = 1; kill <= 5; ++kill) {
        SCOPED_TRACE(kill);
        int saves[2];
        ASSERT_EQ(::pipe(saves), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(saves[0]);
            ManualExecutor childMain, childBackground;
            RecordingStore s(paths, clock, defaults, childBackground, childMain);
            for (int turn = 0; (s.isLoading() || s.detailsLoading()) && turn < 100; ++turn) {
                childBackground.drain();
                childMain.drain();
            }
            // A star on each save, and a byte out once its write began.
            for (std::size_t i = 0;; ++i) {
                s.toggleStar(s.recordings()[i % s.recordings().size()].id);
                childMain.drainUntil([&] { return !s.savingInBackground(); }, std::chrono::seconds(30));
                if (::write(saves[1], "s", 1) != 1) ::_exit(0);
            }
        }
        ::close(saves[1]);
        // Killed after a number of writes ended, while the next runs or is about to.
        char byte;
        for (int read = 0; read < kill * 2 && ::read(saves[0], &byte, 1) == 1; ++read) {
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(saves[0]);
        RecordingStore reread(paths, clock, defaults);
        EXPECT_FALSE(reread.indexRecovery()) << "the index reads whole";
        EXPECT_EQ(reread.recordings().size(), records.size());
        for (const auto& entry : fs::directory_iterator(paths.documents()))
            EXPECT_NE(entry.path().filename().string().rfind("recordings_index_v2.json.unreadable", 0), 0u);
    }
}

// On a full disk, what the index never took is kept as the app ends, outside
// the full disk, and the next start with room takes it up with its
// transcript, notes and to-dos, writes it into the index and lets the kept
// file go.
TEST_F(RecordingStoreWriterTest, WhatTheFullDiskCouldNotTakeIsKeptAtTheEndAndTakenUpNextTime) {
    const AudioRecordingSession r = record("Standup", 100);
    fs::create_directories(paths.documents());
    const auto said = test::onFullDisk(paths.documents(), [&] {
        fs::remove(paths.documents() / "filler");
        RecordingStore s(paths, clock, defaults);
        writeAudio(r);
        std::ofstream filler(paths.documents() / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
        s.add(r);
        std::string out = s.holdsSavedRecording(r.id) ? "saved;" : "not saved;";
        s.saveBeforeExit();
        for (const auto& place : KeptRecords::places(paths, r))
            if (fs::exists(place)) out += place.parent_path() == paths.recordings() ? "beside the audio;" : "kept elsewhere;";
        return out;
    });
    if (!said) GTEST_SKIP() << "no mount namespace here to make a full disk in";
    ASSERT_EQ(*said, "not saved;kept elsewhere;");

    // The full disk went with its audio; what was kept outside it comes back whole.
    RecordingStore next(paths, clock, defaults);
    ASSERT_EQ(next.recordings().size(), 1u);
    const AudioRecordingSession& back = next.recordings().front();
    EXPECT_EQ(back.id, r.id);
    EXPECT_EQ(back.title, "Standup");
    EXPECT_EQ(back.transcriptText, r.transcriptText);
    EXPECT_EQ(back.summary, r.summary);
    ASSERT_TRUE(back.actionItems);
    EXPECT_EQ(back.actionItems->front().task, "Send the notes");
    EXPECT_TRUE(next.holdsSavedRecording(r.id));
    EXPECT_EQ(fileJson().size(), 1u);
    for (const auto& place : KeptRecords::places(paths, r)) EXPECT_FALSE(fs::exists(place)) << place;
}

// While the index cannot be read, nothing is written over it, and what is
// made meanwhile is kept beside its audio as the app ends; the next start
// takes it up, and writes it once the index reads again, audio and all, with
// no orphan in its place.
TEST_F(RecordingStoreWriterTest, WorkOfALaunchThatCouldNotWriteIsKeptBesideItsAudio) {
    fs::create_directories(indexFile() / "inside");
    AudioRecordingSession r = record("Standup", 100);
    {
        RecordingStore s(paths, clock, defaults);
        ASSERT_TRUE(s.indexWritesBlocked());
        writeAudio(r);
        ASSERT_TRUE(s.add(r));
        EXPECT_FALSE(s.holdsSavedRecording(r.id));
        s.saveBeforeExit();
    }
    EXPECT_TRUE(fs::is_directory(indexFile())) << "never written over";
    const fs::path kept = KeptRecords::places(paths, r).front();
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_EQ(kept.parent_path(), paths.recordings());
    EXPECT_EQ((fs::status(kept).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
    {
        RecordingStore again(paths, clock, defaults);
        ASSERT_EQ(again.recordings().size(), 1u) << "taken up, with no orphan for its audio";
        EXPECT_EQ(again.recordings().front().summary, r.summary);
        EXPECT_TRUE(fs::exists(kept)) << "kept until an index holds it";
    }
    fs::remove_all(indexFile());
    RecordingStore readable(paths, clock, defaults);
    ASSERT_EQ(readable.recordings().size(), 1u);
    EXPECT_EQ(readable.recordings().front().transcriptText, r.transcriptText);
    EXPECT_EQ(fileJson()[0]["summary"], *r.summary);
    EXPECT_FALSE(fs::exists(kept));
}

// What `work` answers, run in a child process as a user without root's rights, who owns the test's folder.
std::string asAnotherUser(const fs::path& folder, const std::function<std::string()>& work) {
    if (::getuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (::lchown(entry.path().c_str(), 65534, 65534) != 0) return "could not hand the folder over";
        if (::chown(folder.c_str(), 65534, 65534) != 0) return "could not hand the folder over";
    }
    int answer[2];
    if (::pipe(answer) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        const std::string said = work();
        ::_exit(::write(answer[1], said.data(), said.size()) == ssize_t(said.size()) ? 0 : 3);
    }
    ::close(answer[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) said.append(buffer, std::size_t(n));
    ::close(answer[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : "the child failed";
}

// An index that cannot be read is said from the start, in plain words, with
// what to do; nothing made or changed meanwhile is called saved, nor written
// over it.
TEST_F(RecordingStoreWriterTest, AnIndexThatCannotBeReadIsSaidFromTheStartAndNothingIsCalledSaved) {
    const struct {
        const char* name;
        std::function<void()> make;
        const char* says;
    } cases[] = {
        {"a folder in its place", [&] { fs::create_directories(indexFile() / "inside"); },
         "there is a folder where the file " },
        {"no right to read it",
         [&] {
             writeLibrary({record("Earlier", 50)});
             fs::permissions(indexFile(), fs::perms::none);
         },
         "nembit may not read the file "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(paths.documents());
        c.make();
        const AudioRecordingSession r = record("Standup", 100);
        const std::string said = asAnotherUser(dir.path(), [&] {
            RecordingStore s(paths, clock, defaults);
            std::string out = s.saveProblem().value_or("nothing said") + "|";
            writeAudio(r);
            s.add(r);
            out += s.holdsSavedRecording(r.id) ? "saved|" : "not saved|";
            out += s.saveProblem() && s.saveProblem() == s.lastSaveError() ? "the same words|" : "other words|";
            return out;
        });
        EXPECT_EQ(said.rfind("Your library's index could not be read: ", 0), 0u) << said;
        EXPECT_NE(said.find(c.says + indexFile().string()), std::string::npos) << said;
        EXPECT_NE(said.find("what you record or change now is not saved"), std::string::npos) << said;
        EXPECT_NE(said.find("then quit nembit and open it again.|not saved|the same words|"), std::string::npos)
            << said;
        std::error_code ec;
        fs::permissions(indexFile(), fs::perms::owner_all, ec);
        EXPECT_FALSE(fs::is_regular_file(indexFile()) && test::readFile(indexFile()).find("Standup") != std::string::npos)
            << "written over";
    }
}

} // namespace
} // namespace nembit
