/*
 * Exercises the store that keeps what a sync removed: a JSON list of entries in one file, and a
 * folder of audio files set aside. An entry carries the encoded record and, for a recording, the
 * name of its kept audio, so the audio has to be set aside before the entry is built and added.
 * From there an entry can be listed, reclaimed or restored, or everything can be cleared. Each
 * test works on real files in its own temporary folder.
 */
#include "library/sync/SyncRemovedStore.h"

#include "base/Json.h"
#include "library/AudioRecordingSession.h"
#include "library/ClientFolder.h"
#include "library/RecordingIndexCodec.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using Entry = SyncRemovedStore::Entry;

class SyncRemovedStoreTest : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it, and the store in turn from those
    // paths; members are initialized in the order they are declared.
    test::TempDir dir;
    fs::path notes = dir / "Sync/removed-by-sync.json";
    fs::path aside = dir / "Removed by sync";
    fs::path recordings = dir / "Recordings";
    SyncRemovedStore store{notes, aside};
    test::LogCapture log;

    // The time given is the removal time, which decides the place in the list. A folder has no
    // audio, so the last field stays empty.
    static Entry folderEntry(const std::string& name, double at) {
        ClientFolder folder{Uuid::random(), name, "#FF0000", std::nullopt, std::nullopt, Date{700000000}, std::nullopt};
        return {SyncKind::folder, folder.id, name, Date{at}, json::dump(json::encode(folder)), std::nullopt};
    }
    // Writes an audio file and has the store set it aside, but does not add the entry; the test
    // does that. The file's content includes its name, so a test can tell whose audio it finds.
    Entry recordingEntry(const std::string& audioName, std::vector<std::string> attachments = {}) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = "Call";
        r.createdAt = Date{700000000};
        r.localAudioURL = recordings / audioName;
        // Deliberately not the real size, so a restore that copied this number instead of
        // measuring the file would be noticed.
        r.fileSizeBytes = 1;
        if (!attachments.empty()) r.attachmentFileNames = attachments;
        test::writeFile(r.localAudioURL, "RIFF-audio-" + audioName);
        const auto kept = store.setAsideAudio(r.localAudioURL);
        return {SyncKind::recording, r.id, r.title, Date{800000000}, RecordingIndexCodec::encodeRecord(r), kept};
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (const auto& e : store.entries()) out.push_back(e.title);
        return out;
    }
};

TEST_F(SyncRemovedStoreTest, ListsNewestFirstOneEntryPerIdInAPrivateFile) {
    auto older = folderEntry("Older", 100), newer = folderEntry("Newer", 300), tie = folderEntry("Tie", 100);
    ASSERT_TRUE(store.add(older));
    ASSERT_TRUE(store.add(newer));
    ASSERT_TRUE(store.add(tie));
    // Older and Tie share the time 100, and Older, added first, stays ahead.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Newer", "Older", "Tie"}));
    older.title = "Older again";
    older.removedAt = Date{400};
    // The id is already listed, so this replaces the entry: still three titles, with the new time,
    // 400, moving it to the front.
    ASSERT_TRUE(store.add(older));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Older again", "Newer", "Tie"}));
    struct stat info {};
    ASSERT_EQ(::stat(notes.c_str(), &info), 0);
    // The mask keeps the permission bits alone; 0600 lets only the owner read and write.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SyncRemovedStoreTest, AnUnreadableEntryCostsOnlyItselfAndIsWrittenBack) {
    const auto good = folderEntry("Good", 100);
    ASSERT_TRUE(store.add(good));
    auto array = json::parse(test::readFile(notes));
    // Three ways to be unreadable: a kind that is not known, an entry without an id, and below an
    // element that is not an object at all.
    const json::Json unknownKind = json::parse(R"({"kind":"album","id":"x","title":"From later","removedAt":5,"payload":""})");
    const json::Json missingKey = json::parse(R"({"kind":"folder","title":"No id"})");
    array.push_back(unknownKind);
    array.push_back(missingKey);
    array.push_back(42);
    test::writeFile(notes, json::dump(array));

    EXPECT_EQ(store.entries(), std::vector<Entry>{good});
    ASSERT_TRUE(store.add(folderEntry("Next", 200)));
    // The list passed in holds only the readable entries, so the store itself has to carry the
    // others over when it writes.
    ASSERT_TRUE(store.save(store.entries()));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Next", "Good"}));
    const auto written = json::parse(test::readFile(notes));
    // Good and Next plus the three unreadable elements. Their positions are left open, so each is
    // searched for below.
    ASSERT_EQ(written.size(), 5u);
    std::vector<json::Json> kept(written.begin(), written.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), unknownKind), kept.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), missingKey), kept.end());
    EXPECT_NE(std::find(kept.begin(), kept.end(), json::Json(42)), kept.end());
}

TEST_F(SyncRemovedStoreTest, AFileThatIsNoListIsMovedAsideNeverWrittenOver) {
    for (const std::string& bytes : {std::string(R"({"entries":[]})"), std::string("not json")}) {
        // Starts each round with an empty folder, or the file moved aside in the first round would
        // be counted in the second.
        fs::remove_all(notes.parent_path());
        test::writeFile(notes, bytes);
        // Reading gives an empty list; the bytes must still be there, under another name, after
        // the add that follows.
        EXPECT_TRUE(store.entries().empty());
        ASSERT_TRUE(store.add(folderEntry("New", 1)));
        EXPECT_EQ(titles(), std::vector<std::string>{"New"});
        std::vector<std::string> setAside;
        for (const auto& item : fs::directory_iterator(notes.parent_path()))
            if (item.path() != notes) setAside.push_back(test::readFile(item.path()));
        EXPECT_EQ(setAside, std::vector<std::string>{bytes});
    }
}

TEST_F(SyncRemovedStoreTest, AudioIsSetAsideUnderAFreeName) {
    test::writeFile(aside / "meeting.wav", "earlier");
    test::writeFile(recordings / "meeting.wav", "later");
    const auto kept = store.setAsideAudio(recordings / "meeting.wav");
    ASSERT_TRUE(kept);
    // A UUID's text of 36 characters, a hyphen and the 11 of meeting.wav make 48.
    EXPECT_EQ(kept->size(), 36 + 1 + std::string("meeting.wav").size());
    EXPECT_TRUE(kept->ends_with("-meeting.wav"));
    EXPECT_EQ(test::readFile(aside / *kept), "later");
    EXPECT_EQ(test::readFile(aside / "meeting.wav"), "earlier");
    // A recording without its audio file is an ordinary case: no name comes back and, as the next
    // check shows, nothing is logged.
    EXPECT_FALSE(store.setAsideAudio(recordings / "missing.wav"));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(SyncRemovedStoreTest, ReclaimGivesBackAudioAndAttachmentNamesOnce) {
    const auto recording = recordingEntry("call.wav", {"slides.pdf"});
    const auto folder = folderEntry("Folder", 1);
    ASSERT_TRUE(store.add(recording));
    ASSERT_TRUE(store.add(folder));
    const fs::path destination = recordings / "back.wav";
    const auto reclaimed = store.reclaim(recording.id, destination);
    ASSERT_TRUE(reclaimed);
    EXPECT_EQ(*reclaimed, (SyncRemovedStore::Reclaimed{destination, {"slides.pdf"}}));
    EXPECT_EQ(test::readFile(destination), "RIFF-audio-call.wav");
    // The first call took the entry out of the list, so the same id now finds nothing.
    EXPECT_FALSE(store.reclaim(recording.id, destination));
    // A folder's entry is found but has neither audio nor attachments: the result is present and
    // blank, unlike the missing result for an unknown id.
    EXPECT_EQ(store.reclaim(folder.id, destination), (SyncRemovedStore::Reclaimed{}));
    EXPECT_TRUE(store.entries().empty());
    EXPECT_FALSE(store.reclaim(Uuid::random(), std::nullopt));
}

TEST_F(SyncRemovedStoreTest, RestoredAudioTakesAFreePlaceInRecordings) {
    const auto entry = recordingEntry("meeting.wav");
    test::writeFile(recordings / "meeting.wav", "someone else's");
    const auto restored = store.restoreRecording(entry, recordings, std::nullopt, Date{900000000});
    ASSERT_TRUE(restored);
    const fs::path expected = recordings / (entry.id.toString() + "-meeting.wav");
    EXPECT_EQ(restored->localAudioURL, expected);
    // The real length, 22 bytes, not the 1 stored in the record.
    EXPECT_EQ(restored->fileSizeBytes, static_cast<std::int64_t>(std::string("RIFF-audio-meeting.wav").size()));
    EXPECT_EQ(restored->updatedAt, Date{900000000});
    EXPECT_EQ(test::readFile(recordings / "meeting.wav"), "someone else's");
}

TEST_F(SyncRemovedStoreTest, MoveBackRefusesTakenPlacesAndNamesLeadingOut) {
    // Lies beside the folder of kept audio, so "../secret" leads to a file that exists and cannot
    // be refused merely for being missing.
    test::writeFile(dir / "secret", "outside");
    test::writeFile(aside / "a.wav", "audio");
    test::writeFile(recordings / "taken.wav", "mine");
    // Joining an absolute path to a folder with the path operator drops the folder, so
    // "/etc/passwd" would stand alone.
    for (const std::string name : {"../secret", "..", "", "/etc/passwd"})
        EXPECT_FALSE(store.moveBack(name, recordings / "x.wav")) << name;
    EXPECT_FALSE(store.moveBack("a.wav", recordings / "taken.wav"));
    EXPECT_EQ(test::readFile(recordings / "taken.wav"), "mine");
    // The name itself is plain; it is the link's target that lies outside.
    fs::create_symlink(dir / "secret", aside / "link.wav");
    EXPECT_FALSE(store.moveBack("link.wav", recordings / "y.wav"));
    // The folder "new" does not exist yet and has to be made for the move.
    EXPECT_EQ(store.moveBack("a.wav", recordings / "new/a.wav"), recordings / "new/a.wav");
}

TEST_F(SyncRemovedStoreTest, LooseAudioCountsWhatNoEntryNamesAndEmptyClearsAll) {
    EXPECT_EQ(store.looseAudio(), (SyncRemovedStore::LooseAudio{}));
    EXPECT_TRUE(store.isEmpty());
    ASSERT_TRUE(store.add(recordingEntry("named.wav")));
    test::writeFile(aside / ".hidden", "12345");
    test::writeFile(aside / "left.wav", "123");
    // Two files of 5 and 3 bytes. The hidden one counts; the audio named by the entry does not.
    EXPECT_EQ(store.looseAudio(), (SyncRemovedStore::LooseAudio{2, 8}));
    // Deletes the list and the audio folder; isEmpty is the query. The second call, at the end,
    // must cope with both being gone.
    store.empty();
    EXPECT_TRUE(store.isEmpty());
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_FALSE(fs::exists(notes));
    store.empty();
}

} // namespace
} // namespace nembit
