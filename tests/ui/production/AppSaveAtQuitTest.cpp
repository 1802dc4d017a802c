// The app's own program on a library whose disk is full, quit as a logout
// quits it: what the library could not write is tried once more as the app
// ends, written when there is room by then, and otherwise kept where the next
// start takes it up with its transcript and notes.
#include "base/AppPaths.h"
#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "library/AudioRecordingSession.h"
#include "library/KeptRecords.h"
#include "library/RecordingIndexCodec.h"
#include "library/RecordingStore.h"
#include "support/AppStart.h"
#include "support/FullDisk.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A private home whose Documents folder the app sees as a small full disk, holding the audio of a recording
// the index never took: the last launch kept it as it ended, in the settings folder, transcript and notes and all.
struct FullHome {
    test::TempDir root;
    AppPaths paths = test::appPathsUnder(root.path());
    test::FullDiskFolder disk{paths.documents()};
    AudioRecordingSession kept = [this] {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = "Launch review";
        r.createdAt = Clock::system().now();
        r.duration = 0.1;
        r.sourceDeviceName = "Built-in Microphone";
        r.localAudioURL = paths.recordings() / "Nembit_Live_1765000000.wav";
        r.fileSizeBytes = 3244;
        r.category = "Meeting";
        r.transcriptText = "We ship on Friday.";
        r.summary = "Agreed to ship on Friday.";
        return r;
    }();
    fs::path keptFile() const { return KeptRecords::places(paths, kept).back(); }
    fs::path index() const { return disk.inside(paths.documents() / RecordingStore::kIndexFileName); }

    void prepare() {
        ASSERT_TRUE(disk.available());
        test::writeFile(disk.inside(kept.localAudioURL), std::string(3244, '\0'));
        writeFileAtomically(keptFile(), RecordingIndexCodec::encodeRecord(kept));
        // From well before this start, so a file kept again as it ends is told apart.
        fs::last_write_time(keptFile(), fs::file_time_type::clock::now() - 1h);
        ASSERT_TRUE(disk.fill());
    }
    // Started on the full disk, and the take-up's save refused.
    bool refused(test::AppStart& app) {
        return app.says(QStringLiteral("[RecordingStore] Error saving: Could not save recordings_index_v2.json: the "
                                       "disk is full."),
                        120s);
    }
    // The record as the index on the small disk holds it, or null.
    json::Json saved() const {
        if (!fs::exists(index())) return json::Json();
        for (const auto& r : json::Json::parse(test::readFile(index())))
            if (r["id"] == kept.id.toString()) return r;
        return json::Json();
    }
};

bool canHaveAFullDisk() {
    test::TempDir probe;
    return test::FullDiskFolder(probe.path() / "disk").available();
}

// Room comes back just before the quit: the quit's last try writes the index,
// and the kept file goes.
TEST(AppSaveAtQuitTest, TheQuitTriesOnceMoreAndWritesWhatTheDiskCouldNotTakeOnceThereIsRoom) {
    test::qtTestApp();
    if (!canHaveAFullDisk()) GTEST_SKIP() << "no mount namespace here to make a full disk in";
    FullHome home;
    ASSERT_NO_FATAL_FAILURE(home.prepare());
    test::AppStart app(home.root.path(), {}, home.disk.enterInChild());
    ASSERT_TRUE(home.refused(app)) << app.output().toStdString();

    home.disk.freeRoom();
    app.quit();
    ASSERT_TRUE(app.ends(20s)) << app.output().toStdString();
    EXPECT_EQ(app.exitCode(), 0) << app.output().toStdString();
    const json::Json saved = home.saved();
    ASSERT_FALSE(saved.is_null()) << "not written as the app ended:\n" << app.output().toStdString();
    EXPECT_EQ(saved["transcriptText"], "We ship on Friday.");
    EXPECT_EQ(saved["summary"], "Agreed to ship on Friday.");
    EXPECT_FALSE(fs::exists(home.keptFile())) << "the index holds it now";
}

// No room at the end either: the quit asks nothing, ends within its bound and
// keeps the recording again; the next start with room takes it up, writes it
// and lets the kept file go.
TEST(AppSaveAtQuitTest, AQuitOnAFullDiskKeepsWhatItCouldNotWriteForTheNextStart) {
    test::qtTestApp();
    if (!canHaveAFullDisk()) GTEST_SKIP() << "no mount namespace here to make a full disk in";
    FullHome home;
    ASSERT_NO_FATAL_FAILURE(home.prepare());
    const auto keptBefore = fs::last_write_time(home.keptFile());
    {
        test::AppStart app(home.root.path(), {}, home.disk.enterInChild());
        ASSERT_TRUE(home.refused(app)) << app.output().toStdString();
        const auto quitAt = std::chrono::steady_clock::now();
        app.quit();
        ASSERT_TRUE(app.ends(20s)) << app.output().toStdString();
        EXPECT_LT(std::chrono::steady_clock::now() - quitAt, 10s) << "the quit's bound is two seconds past its loop";
        EXPECT_EQ(app.exitCode(), 0) << app.output().toStdString();
        EXPECT_TRUE(home.saved().is_null());
        ASSERT_TRUE(fs::exists(home.keptFile()));
        EXPECT_GT(fs::last_write_time(home.keptFile()), keptBefore) << "kept again as it ended";
        EXPECT_TRUE(app.output().contains(QStringLiteral("kept \"Launch review\" in "))) << app.output().toStdString();
    }
    home.disk.freeRoom();
    test::AppStart again(home.root.path(), {}, home.disk.enterInChild());
    ASSERT_TRUE(again.says(QStringLiteral("[RecordingStore] took up \"Launch review\", kept as the last launch ended"),
                           120s))
        << again.output().toStdString();
    again.quit();
    ASSERT_TRUE(again.ends(20s)) << again.output().toStdString();
    const json::Json saved = home.saved();
    ASSERT_FALSE(saved.is_null()) << again.output().toStdString();
    EXPECT_EQ(saved["transcriptText"], "We ship on Friday.");
    EXPECT_EQ(saved["summary"], "Agreed to ship on Friday.");
    EXPECT_FALSE(fs::exists(home.keptFile()));
    EXPECT_FALSE(again.output().contains(QStringLiteral("Recovered recording")));
}

} // namespace
} // namespace nembit
