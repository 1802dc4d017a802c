// Values from outside (files, sync, providers) are made storable where they
// enter the library, so one of them never stops every later save.

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "library/ClientFolderStore.h"
#include "library/LocaleCollator.h"
#include "library/RecordingStore.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder, so nothing saved by one is read by another. The folder is
// declared before the paths that are derived from it.
class StoredValuesTest : public ::testing::Test {
protected:
    test::TempDir dir;
    AppPaths paths = AppPaths::underRoot(dir.path());
    FakeClock clock{Date{800000000.0}};
    UserDefaults defaults{fs::path()};
    test::LogCapture log;

    // A record with ordinary values throughout; the tests then spoil chosen fields, so what
    // changes on reading back comes from those.
    AudioRecordingSession record(const std::string& title) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = clock.now();
        r.duration = 60;
        r.sourceDeviceName = "Microphone";
        r.localAudioURL = paths.recordings() / (r.id.toString() + ".wav");
        r.category = "Meeting";
        return r;
    }
};

TEST_F(StoredValuesTest, RecordsFromOutsideAreCleanedAndEveryLaterSaveGoesOn) {
    // The byte E9 announces a longer UTF-8 sequence that the following space breaks off, so it
    // must come back as one U+FFFD.
    auto bad = record("Caf\xe9 call");
    bad.duration = std::nan("");
    // Two bytes of a three-byte character: the cut sequence becomes one replacement character, not
    // two.
    bad.summary = "cut \xe2\x82";
    // The infinite sample becomes 0 in its place rather than being dropped, so the later samples
    // keep their positions.
    bad.waveformSamples = std::vector<float>{0.25f, INFINITY, -0.5f};
    bad.teamsDispatchedAt = Date{NAN};
    const auto good = record("Standup");
    {
        RecordingStore store(paths, clock, defaults);
        store.add(bad);
        // Added after the damaged record, to show that a save with both in the library still
        // succeeds.
        store.add(good);
        EXPECT_EQ(store.lastSaveError(), std::nullopt);
    }
    // Reads from disk through a new store, so the checks below see what was saved and not what the
    // first store held.
    RecordingStore reopened(paths, clock, defaults);
    ASSERT_EQ(reopened.recordings().size(), 2u);
    const auto* held = reopened.recording(bad.id);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->title, "Caf\uFFFD call");
    EXPECT_EQ(held->summary, "cut \uFFFD");
    // A duration that is not a number becomes 0, whereas the optional date below becomes absent.
    EXPECT_EQ(held->duration, 0);
    EXPECT_EQ(held->waveformSamples, (std::vector<float>{0.25f, 0.f, -0.5f}));
    EXPECT_FALSE(held->teamsDispatchedAt.has_value());
    EXPECT_TRUE(reopened.recording(good.id));

    // A record that arrives from sync is cleaned the same way.
    auto synced = record("Synced \xff");
    synced.duration = INFINITY;
    reopened.applyFromSync(synced);
    EXPECT_EQ(reopened.lastSaveError(), std::nullopt);
    EXPECT_EQ(RecordingStore(paths, clock, defaults).recording(synced.id)->title, "Synced \uFFFD");
}

TEST_F(StoredValuesTest, FoldersFromSyncAreCleanedAndTheFileStillSaves) {
    const fs::path file = paths.documents() / ClientFolderStore::kFileName;
    // Handed to the stores by pointer, so it is declared outside their scopes and outlives them.
    LocaleCollator collator{"en_US"};
    ClientFolder folder{Uuid::random(), "Acme \xc3", "#4F46E5", std::string("notes \xff"),
                        std::vector<std::string>{"ok", "\xe9"}, clock.now(), std::nullopt};
    {
        ClientFolderStore store(file, clock, {}, &collator);
        store.applyRemote(folder);
        // A local change after the remote one makes the store save again with the cleaned folder
        // in it.
        store.create("Local", "#4F46E5", std::nullopt, std::nullopt);
        EXPECT_EQ(store.lastSaveError(), std::nullopt);
    }
    ClientFolderStore reopened(file, clock, {}, &collator);
    const auto held = reopened.folder(folder.id);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->name, "Acme \uFFFD");
    EXPECT_EQ(held->notes, "notes \uFFFD");
    // The bad word is kept as a lone replacement character, so the list still has two entries.
    EXPECT_EQ(held->customWords, (std::vector<std::string>{"ok", "\uFFFD"}));
    EXPECT_EQ(reopened.folders().size(), 2u);
}

} // namespace
} // namespace nembit
