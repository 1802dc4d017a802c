#include "library/RecordingStore.h"

#include "base/Base64.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/FileUrl.h"
#include "base/Json.h"
#include "base/UserDefaults.h"
#include "library/RecordingIndexCodec.h"
#include "support/FileSizeLimit.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "library/sync/SyncRemovedStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using json::Json;

class RecordingStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    AppPaths paths = AppPaths::underRoot(dir.path());
    FakeClock clock{Date{800000000.0}};
    UserDefaults defaults{fs::path()};
    test::LogCapture log;
    std::vector<std::vector<SyncLocalChange>> reports;
    // Where a loading store writes unless a test says otherwise; it outlives the store.
    ManualExecutor writer;
    std::unique_ptr<RecordingStore> store;

    fs::path indexFile() const { return paths.documents() / "recordings_index_v2.json"; }

    RecordingStore& open() {
        store.reset();
        store = std::make_unique<RecordingStore>(paths, clock, defaults);
        store->setSyncSink([this](const std::vector<SyncLocalChange>& changes) { reports.push_back(changes); });
        return *store;
    }
    // A store that reads the index on `background` and applies it on `main`; it writes the index on `writes`,
    // by default the fixture's `writer`.
    RecordingStore& openLoading(Executor& background, Executor& main, Executor* listing = nullptr,
                                Executor* writes = nullptr) {
        store.reset();
        store = std::make_unique<RecordingStore>(paths, clock, defaults, background, main, listing,
                                                 writes ? writes : &writer);
        store->setSyncSink([this](const std::vector<SyncLocalChange>& changes) { reports.push_back(changes); });
        return *store;
    }

    // A recording whose audio file exists under Documents/Recordings.
    AudioRecordingSession record(const std::string& title, double createdAt, bool withAudio = true) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = Date{createdAt};
        r.duration = 60;
        r.sourceDeviceName = "Microphone";
        r.localAudioURL = paths.recordings() / ("Nembit_Live_" + title + ".wav");
        r.fileSizeBytes = 1000;
        r.category = "Meeting";
        if (withAudio) test::writeFile(r.localAudioURL, std::string(1000, 'a'));
        return r;
    }

    Json fileJson() const { return Json::parse(test::readFile(indexFile())); }
    // Until the writer has written every change so far and its result is in.
    void written(ManualExecutor& main) {
        for (int turn = 0; store->savingInBackground() && turn < 100; ++turn) {
            writer.drain();
            main.drain();
        }
        ASSERT_FALSE(store->savingInBackground());
    }

    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& r : store->recordings()) out.push_back(r.title);
        return out;
    }
};

const SyncLocalChange::Edited& onlyEdit(const std::vector<std::vector<SyncLocalChange>>& reports) {
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back().size(), 1u);
    const auto* edited = reports.back().front().asEdited();
    EXPECT_NE(edited, nullptr);
    return *edited;
}

TEST_F(RecordingStoreTest, SavesNewestFirstAndReadsItBack) {
    auto& s = open();
    EXPECT_FALSE(s.indexRecovery());
    EXPECT_FALSE(fs::exists(indexFile()));
    s.add(record("old", 100));
    s.add(record("new", 300));
    s.add(record("middle", 200));
    // add inserts at the front without sorting; re-sorting operations put it in place.
    EXPECT_EQ(titles(), (std::vector<std::string>{"middle", "new", "old"}));
    s.toggleStar(s.recordings().front().id);
    EXPECT_EQ(titles(), (std::vector<std::string>{"middle", "new", "old"}));
    s.update(s.recordings().front());
    EXPECT_EQ(titles(), (std::vector<std::string>{"new", "middle", "old"}));

    const Json file = fileJson();
    ASSERT_TRUE(file.is_array());
    EXPECT_EQ(file[0]["title"], "new");
    EXPECT_EQ(file[1]["isStarred"], true);
    EXPECT_EQ(test::readFile(indexFile()).find('\n'), std::string::npos);

    const auto before = s.recordings();
    open();
    EXPECT_TRUE(store->recordings() == before);
    EXPECT_FALSE(store->indexRecovery());
}

TEST_F(RecordingStoreTest, SaveStampsChangedRecordsAndReportsThem) {
    auto& s = open();
    AudioRecordingSession r = record("a", 100);
    r.actionItems = std::vector<ActionItem>{{Uuid::random(), "Send", std::nullopt, std::nullopt, false, std::nullopt,
                                             std::nullopt, std::nullopt}};
    s.add(r);
    const auto& added = onlyEdit(reports);
    EXPECT_EQ(added.id, r.id);
    EXPECT_EQ(added.at, clock.now());
    EXPECT_FALSE(added.keys.count("updatedAt") || added.keys.count("localAudioURL") ||
                 added.keys.count("fileSizeBytes"));
    EXPECT_TRUE(added.keys.count("title") && added.keys.count("isStarred") && added.keys.count("actionItems"));
    EXPECT_EQ(s.recordings()[0].updatedAt, clock.now());
    EXPECT_EQ(s.recordings()[0].actionItems->front().updatedAt, clock.now());

    // One changed element gets the save's time; an unchanged record is not reported again.
    reports.clear();
    clock.advance(std::chrono::seconds(10));
    s.toggleActionItem(r.id, r.actionItems->front().id);
    const auto& toggled = onlyEdit(reports);
    EXPECT_EQ(toggled.keys, (std::set<std::string>{"actionItems"}));
    EXPECT_EQ(s.recordings()[0].actionItems->front().updatedAt, clock.now());
    EXPECT_EQ(s.recordings()[0].updatedAt, clock.now());
    reports.clear();
    s.save();
    EXPECT_TRUE(reports.empty());

    // A stamp not earlier than the save's time moves on by a millisecond.
    const Date later = clock.now().adding(50);
    s.modify(r.id, [&](AudioRecordingSession& x) { x.actionItems->front().updatedAt = later; });
    reports.clear();
    s.toggleActionItem(r.id, r.actionItems->front().id);
    EXPECT_EQ(s.recordings()[0].actionItems->front().updatedAt, later.adding(0.001));

    // Removed elements are reported by id under their list's name.
    reports.clear();
    s.modify(r.id, [](AudioRecordingSession& x) { x.actionItems->clear(); });
    const auto& removed = onlyEdit(reports);
    ASSERT_EQ(removed.removed.count("actionItems"), 1u);
    EXPECT_EQ(removed.removed.at("actionItems").begin()->first, r.actionItems->front().id);

    // Device-local changes are written but neither stamped nor reported.
    reports.clear();
    const Date stamp = *s.recordings()[0].updatedAt;
    clock.advance(std::chrono::seconds(10));
    s.setLocalAudio(r.id, paths.recordings() / "moved.wav", 5);
    s.addAttachmentNames({"att_1_ABCDEF.jpg"}, r.id);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(s.recordings()[0].updatedAt, stamp);
    EXPECT_EQ(fileJson()[0]["fileSizeBytes"], 5);

    reports.clear();
    EXPECT_TRUE(s.deleteRecording(r.id));
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_NE(reports[0][0].asDeleted(), nullptr);
    EXPECT_EQ(reports[0][0].asDeleted()->id, r.id);
}

TEST_F(RecordingStoreTest, OperationsOnOneRecord) {
    auto& s = open();
    AudioRecordingSession r = record("a", 100);
    const Uuid seg1 = Uuid::random(), seg2 = Uuid::random();
    r.speakerSegments = std::vector<SpeakerSegment>{
        SpeakerSegment::make(seg1, "Speaker 1", std::nullopt, 0, 1, "Hello"),
        SpeakerSegment::make(seg2, "ana lopez", std::nullopt, 1, 2, "there", true, "intro"),
    };
    r.transcriptText = "untouched";
    s.add(r);

    struct Case {
        const char* name;
        std::function<void()> run;
        std::function<void(const AudioRecordingSession&)> check;
    };
    const Case cases[] = {
        {"tag without text leaves the transcript",
         [&] { s.updateSegment(r.id, seg2, std::nullopt, std::nullopt, std::string("  budget \n")); },
         [&](const auto& x) {
             EXPECT_EQ(x.speakerSegments->at(1).importanceTag, "budget");
             EXPECT_EQ(x.transcriptText, "untouched");
         }},
        {"blank tag clears it", [&] { s.updateSegment(r.id, seg2, std::nullopt, false, std::string(" \t")); },
         [&](const auto& x) {
             EXPECT_FALSE(x.speakerSegments->at(1).importanceTag);
             EXPECT_EQ(x.speakerSegments->at(1).isImportant, false);
         }},
        {"text rebuilds the transcript", [&] { s.updateSegment(r.id, seg1, std::string("Hi"), {}, {}); },
         [&](const auto& x) { EXPECT_EQ(x.transcriptText, "Hi there"); }},
        {"blank new name does nothing", [&] { s.renameSpeaker(r.id, "ana lopez", "   "); },
         [&](const auto& x) { EXPECT_EQ(x.speakerSegments->at(1).speakerName, "ana lopez"); }},
        {"old name must match exactly", [&] { s.renameSpeaker(r.id, "Ana lopez", "Bo"); },
         [&](const auto& x) { EXPECT_EQ(x.speakerSegments->at(1).speakerName, "ana lopez"); }},
        {"old name with a trailing space does not match", [&] { s.renameSpeaker(r.id, "ana lopez ", "Bo"); },
         [&](const auto& x) { EXPECT_EQ(x.speakerSegments->at(1).speakerName, "ana lopez"); }},
        {"rename trims and sets initials", [&] { s.renameSpeaker(r.id, "ana lopez", "  bo diaz\n"); },
         [&](const auto& x) {
             EXPECT_EQ(x.speakerSegments->at(1).speakerName, "bo diaz");
             EXPECT_EQ(x.speakerSegments->at(1).speakerInitial, "BD");
             EXPECT_EQ(x.speakerSegments->at(0).speakerName, "Speaker 1");
         }},
        {"empty chat list is stored as none", [&] { s.setChatMessages({}, r.id); },
         [&](const auto& x) { EXPECT_FALSE(x.chatMessages); }},
        {"folder set and cleared",
         [&] {
             const Uuid folder = Uuid::random();
             s.setClientFolder(r.id, folder);
             EXPECT_EQ(s.recordings()[0].clientFolderId, folder);
             s.clearClientFolder(folder);
         },
         [&](const auto& x) { EXPECT_FALSE(x.clientFolderId); }},
        {"a name given twice that was not held is appended twice",
         [&] {
             s.addAttachmentNames({"a.jpg"}, r.id);
             s.addAttachmentNames({"a.jpg", "b.jpg", "b.jpg"}, r.id);
         },
         [&](const auto& x) {
             EXPECT_EQ(*x.attachmentFileNames, (std::vector<std::string>{"a.jpg", "b.jpg", "b.jpg"}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        c.check(s.recordings()[0]);
        // The file always holds what memory holds.
        EXPECT_TRUE(RecordingIndexCodec::decodeRecord(fileJson()[0].dump()) == s.recordings()[0]);
    }
    EXPECT_FALSE(fileJson()[0].contains("chatMessages"));

    AudioRecordingSession other = record("b", 50);
    other.speakerSegments = std::vector<SpeakerSegment>{
        SpeakerSegment::make(Uuid::random(), " Speaker", std::nullopt, 0, 1, "x"),
        SpeakerSegment::make(Uuid::random(), "Speakers club", std::nullopt, 0, 1, "x"),
        SpeakerSegment::make(Uuid::random(), "Ana", std::nullopt, 0, 1, "x"),
        SpeakerSegment::make(Uuid::random(), "bo diaz", std::nullopt, 0, 1, "x"),
        SpeakerSegment::make(Uuid::random(), "  ", std::nullopt, 0, 1, "x"),
    };
    s.add(other);
    EXPECT_EQ(s.knownSpeakerNames(), (std::vector<std::string>{"Ana", "Speaker", "Speakers club", "bo diaz"}));
}

TEST_F(RecordingStoreTest, RefusalsAndUnknownIdsChangeNothing) {
    auto& s = open();
    const AudioRecordingSession r = record("a", 100);
    s.add(r);
    const std::string before = test::readFile(indexFile());
    reports.clear();
    int changes = 0;
    auto connection = s.recordingsChanged.connect([&] { ++changes; });

    AudioRecordingSession sameFile = record("b", 200);
    sameFile.localAudioURL = paths.documents() / "elsewhere" / r.localAudioURL.filename();
    EXPECT_FALSE(s.add(sameFile));
    EXPECT_TRUE(log.contains("[Nembit] a note for Nembit_Live_a.wav is already held; ignoring the duplicate"));
    AudioRecordingSession unknown = record("c", 300);
    s.update(unknown);
    EXPECT_FALSE(s.modify(unknown.id, [](auto& x) { x.title = "x"; }));
    EXPECT_FALSE(s.deleteRecording(unknown.id));
    s.toggleStar(unknown.id);
    s.toggleActionItem(r.id, Uuid::random());
    s.updateSegment(r.id, Uuid::random(), std::string("x"), {}, {});
    s.clearClientFolder(Uuid::random());
    s.addIfAbsent(r);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(test::readFile(indexFile()), before);

    // A held id with a new file name is added.
    AudioRecordingSession sameId = record("d", 50);
    sameId.id = r.id;
    EXPECT_TRUE(s.add(sameId));
    EXPECT_EQ(s.recordings().size(), 2u);
}

TEST_F(RecordingStoreTest, RetentionRemovesDueAudioOnly) {
    auto& s = open();
    const Date now = clock.now();
    const double eightDays = 8 * 86400.0;
    auto transcribed = [&](const std::string& title, double age) {
        AudioRecordingSession r = record(title, now.secondsSinceReferenceDate - age);
        r.transcriptText = "words";
        return r;
    };
    AudioRecordingSession due = transcribed("due", eightDays);
    AudioRecordingSession recent = transcribed("recent", 7 * 86400.0);
    AudioRecordingSession blank = transcribed("blank", eightDays);
    blank.transcriptText = " \n";
    AudioRecordingSession queued = transcribed("queued", eightDays);
    AudioRecordingSession outside = transcribed("outside", eightDays);
    outside.localAudioURL = paths.recordings() / ".." / "precious.wav";
    test::writeFile(outside.localAudioURL, "keep me");
    for (const auto& r : {due, recent, blank, queued, outside}) s.add(r);
    defaults.setData("transcriptionQueue.items",
                     R"([{"recordingId":")" + queued.id.toString() + R"(","theme":"Meeting","enqueuedAt":1,"attempts":0}])");

    reports.clear();
    EXPECT_EQ(s.applyRetention(RetentionPeriod::forever, now), 0);
    EXPECT_EQ(s.applyRetention(RetentionPeriod::week, now, std::set<Uuid>{due.id, outside.id, queued.id}), 0);

    EXPECT_EQ(s.applyRetention(retentionPeriodFromSetting("Week"), now), 0);
    EXPECT_EQ(s.applyRetention(RetentionPeriod::week, now), 1);
    EXPECT_FALSE(fs::exists(due.localAudioURL));
    EXPECT_TRUE(fs::exists(recent.localAudioURL) && fs::exists(blank.localAudioURL) &&
                fs::exists(queued.localAudioURL));
    // A path outside the Recordings folder is never deleted; the record still counts as removed.
    EXPECT_EQ(test::readFile(outside.localAudioURL), "keep me");
    EXPECT_TRUE(log.contains("[Nembit] retention could not remove precious.wav: "));
    for (const auto& r : s.recordings()) {
        const bool wasDue = r.id == due.id || r.id == outside.id;
        EXPECT_EQ(r.fileSizeBytes, wasDue ? 0 : 1000) << r.title;
        EXPECT_EQ(r.localAudioURL.empty(), false);
    }
    // Only a device-local field changed: nothing to report.
    EXPECT_TRUE(reports.empty());
}

TEST_F(RecordingStoreTest, QuietSavesAndChangesFromSync) {
    auto& s = open();
    AudioRecordingSession a = record("a", 100), b = record("b", 200);
    s.add(a);
    s.add(b);
    reports.clear();

    s.withSyncQuiet([&] {
        s.toggleStar(a.id);
        s.deleteRecording(b.id);
    });
    EXPECT_FALSE(s.syncQuiet());
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(fileJson().size(), 1u);
    s.save();
    EXPECT_TRUE(reports.empty());

    // An incoming record keeps this computer's file facts and is not reported back.
    AudioRecordingSession incoming = *s.recording(a.id);
    incoming.title = "renamed elsewhere";
    incoming.category = "Sales Call";
    incoming.localAudioURL = "/elsewhere/x.wav";
    incoming.fileSizeBytes = 1;
    incoming.attachmentFileNames = std::vector<std::string>{"att_x.jpg"};
    s.applyFromSync(incoming);
    const auto* held = s.recording(a.id);
    EXPECT_EQ(held->title, "renamed elsewhere");
    EXPECT_EQ(held->category, "Sales call");
    EXPECT_EQ(held->localAudioURL, a.localAudioURL);
    EXPECT_EQ(held->fileSizeBytes, 1000);
    EXPECT_FALSE(held->attachmentFileNames);
    AudioRecordingSession fresh = record("fresh", 50, false);
    s.applyFromSync(fresh);
    EXPECT_EQ(s.recordings().back().id, fresh.id);
    EXPECT_TRUE(reports.empty());

    // A removal from sync keeps the record and its audio aside, and reports nothing.
    s.removeFromSync(a.id);
    EXPECT_FALSE(s.recording(a.id));
    EXPECT_TRUE(reports.empty());
    const auto entries = SyncRemovedStore::atDefaultPlaces(paths).entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, a.id);
    EXPECT_EQ(entries[0].title, "renamed elsewhere");
    EXPECT_EQ(entries[0].audioFile, "Nembit_Live_a.wav");
    EXPECT_TRUE(RecordingIndexCodec::decodeRecord(entries[0].payload).id == a.id);
    EXPECT_FALSE(fs::exists(a.localAudioURL));
    EXPECT_TRUE(fs::exists(paths.documents() / "Removed by sync" / "Nembit_Live_a.wav"));
}

TEST_F(RecordingStoreTest, PathsFromOutsideAreLeftAlone) {
    auto& s = open();
    const fs::path precious = dir.path() / "precious.wav";
    test::writeFile(precious, "keep");
    test::writeFile(paths.attachments().parent_path() / "notes.txt", "keep");
    fs::create_directories(paths.recordings());
    struct Case {
        const char* name;
        fs::path audio;
    };
    const Case cases[] = {
        {"absolute path elsewhere", precious},
        {"dot-dot out of Recordings", paths.recordings() / ".." / ".." / ".." / "precious.wav"},
        {"the Recordings folder itself", paths.recordings()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioRecordingSession r = record(c.name, 100, false);
        r.localAudioURL = c.audio;
        r.attachmentFileNames = std::vector<std::string>{"../notes.txt"};
        s.recordingsForEditing().push_back(r);
        s.save();
        EXPECT_TRUE(s.deleteRecording(r.id));
        EXPECT_EQ(test::readFile(precious), "keep");
        EXPECT_TRUE(fs::is_directory(paths.recordings()));
        EXPECT_TRUE(fs::exists(paths.attachments().parent_path() / "notes.txt"));
        s.recordingsForEditing().push_back(r);
        s.save();
        s.removeFromSync(r.id);
        EXPECT_EQ(test::readFile(precious), "keep");
    }
    EXPECT_TRUE(log.contains("alone: it is not inside the library's audio folders"));
}

TEST_F(RecordingStoreTest, UnreadableIndexIsNeverWritten) {
    // A folder where the index file should be cannot be read as a file.
    fs::create_directories(indexFile() / "keep");
    auto& s = open();
    ASSERT_TRUE(s.indexWritesBlocked());
    ASSERT_TRUE(s.indexRecovery());
    EXPECT_TRUE(s.indexRecovery()->writesBlocked);
    EXPECT_TRUE(log.contains("[RecordingStore] The notes index could not be read, so it is left as it is and nothing "
                             "is saved over it this launch."));
    s.add(record("a", 100));
    s.toggleStar(s.recordings()[0].id);
    EXPECT_TRUE(log.contains("[RecordingStore] not saving: the notes index on disk could not be read this launch"));
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_TRUE(fs::is_directory(indexFile()));
    EXPECT_TRUE(s.recordings()[0].isStarred);
}

TEST_F(RecordingStoreTest, FailedWriteIsPublishedAndMemoryAndSyncCarryOn) {
    auto& s = open();
    std::vector<std::optional<std::string>> published;
    auto connection = s.saveStatusChanged.connect([&] { published.push_back(s.lastSaveError()); });
    // A folder in the index file's place makes the final rename fail.
    fs::create_directories(indexFile() / "blocker");
    s.add(record("a", 100));
    ASSERT_EQ(published.size(), 1u);
    ASSERT_TRUE(published[0]);
    EXPECT_TRUE(log.contains("[RecordingStore] Error saving: "));
    EXPECT_EQ(s.recordings().size(), 1u);
    EXPECT_EQ(reports.size(), 1u);

    fs::remove_all(indexFile());
    s.toggleStar(s.recordings()[0].id);
    ASSERT_EQ(published.size(), 2u);
    EXPECT_FALSE(published[1]);
    EXPECT_EQ(fileJson().size(), 1u);
    // The record added during the failed save was reported then, not again.
    EXPECT_EQ(onlyEdit({reports.back()}).keys, (std::set<std::string>{"isStarred"}));
}

// Fills the file system under `folder` to the last block.
void fillUp(const fs::path& folder) {
    std::ofstream filler(folder / "filler", std::ios::binary | std::ios::app);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
    }
}

// A full disk loses nothing: the recording stays in the list with its
// transcript, the screens are told in plain words what to free, and the index
// is written by itself once there is room.
TEST_F(RecordingStoreTest, AFullDiskIsSaidAndTheIndexIsWrittenOnceThereIsRoom) {
    const fs::path disk = dir / "disk";
    fs::create_directories(disk);
    const AppPaths small = AppPaths::underRoot(disk);
    const auto said = test::onFullDisk(disk, [&] {
        std::string out;
        fs::remove(disk / "filler");
        RecordingStore s(small, clock, defaults);
        AudioRecordingSession r = record("Standup", 100, false);
        r.localAudioURL = small.recordings() / "Nembit_Live_Standup.wav";
        test::writeFile(r.localAudioURL, std::string(1000, 'a'));
        r.transcriptText = "We ship on Friday.";
        fillUp(disk);

        s.add(r);
        s.modify(r.id, [](AudioRecordingSession& held) { held.summary = "Shipping Friday."; });
        const auto problem = s.saveProblem().value_or("none");
        out += problem.find("the disk is full") != std::string::npos ? "full;" : "said: " + problem + ";";
        out += problem.find(small.documents().string()) != std::string::npos ? "names the folder;" : "no folder;";
        out += s.holdsSavedRecording(r.id) ? "saved;" : "not saved;";
        const auto* held = s.recording(r.id);
        out += held && held->transcriptText == "We ship on Friday." && held->summary == "Shipping Friday."
                   ? "kept;"
                   : "lost;";
        // No room yet: it waits.
        clock.advance(std::chrono::seconds(10));
        out += fs::exists(small.documents() / RecordingStore::kIndexFileName) ? "written early;" : "waits;";

        fs::remove(disk / "filler");
        clock.advance(std::chrono::seconds(3));
        out += s.saveProblem() ? "still said;" : "cleared;";
        out += s.holdsSavedRecording(r.id) ? "saved;" : "not saved;";
        RecordingStore reread(small, clock, defaults);
        const auto* back = reread.recording(r.id);
        out += back && back->transcriptText == "We ship on Friday." && back->summary == "Shipping Friday."
                   ? "read back"
                   : "not read back";
        return out;
    });
    if (!said) GTEST_SKIP() << "no mount namespace here to make a full disk in";
    EXPECT_EQ(*said, "full;names the folder;not saved;kept;waits;cleared;saved;read back");
}

// Another failure is tried again too, later and later, and once more when the app ends.
TEST_F(RecordingStoreTest, AFailedSaveIsTriedAgainWithoutAnotherChange) {
    auto& s = open();
    fs::create_directories(indexFile() / "blocker");
    const AudioRecordingSession r = record("a", 100);
    s.add(r);
    ASSERT_TRUE(s.saveProblem());
    EXPECT_EQ(s.saveProblem()->rfind("Your library could not be saved. Could not save recordings_index_v2.json", 0), 0u)
        << *s.saveProblem();
    fs::remove_all(indexFile());
    clock.advance(std::chrono::seconds(5));
    EXPECT_FALSE(s.saveProblem());
    EXPECT_TRUE(s.holdsSavedRecording(r.id));
    EXPECT_EQ(fileJson().size(), 1u);

    // What the app does as it ends: once more, at once.
    fs::remove(indexFile());
    fs::create_directories(indexFile() / "blocker");
    s.toggleStar(r.id);
    ASSERT_TRUE(s.saveProblem());
    fs::remove_all(indexFile());
    s.retryFailedSave();
    EXPECT_FALSE(s.saveProblem());
    EXPECT_EQ(fileJson()[0]["isStarred"], true);
}

TEST_F(RecordingStoreTest, UpdatingManyRecordsSavesOnceAndAFailedWriteTakesThemAllBack) {
    auto& s = open();
    s.add(record("a", 100));
    s.add(record("b", 200));
    s.add(record("c", 300));
    reports.clear();
    int saves = 0;
    auto connection = s.recordingsChanged.connect([&] { ++saves; });

    std::vector<AudioRecordingSession> changed;
    for (const auto& r : s.recordings())
        if (r.title != "b") {
            changed.push_back(r);
            changed.back().title = r.title + " (renamed)";
        }
    ASSERT_TRUE(s.updateAll(changed));
    EXPECT_EQ(saves, 1);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].size(), 2u);
    EXPECT_EQ(titles(), (std::vector<std::string>{"c (renamed)", "b", "a (renamed)"}));
    EXPECT_EQ(fileJson()[0]["title"], "c (renamed)");
    EXPECT_EQ(fileJson()[2]["title"], "a (renamed)");

    // Storage that is full: nothing of the batch stays, in memory or on disk.
    const std::string onDisk = test::readFile(indexFile());
    for (auto& r : changed) r.title = "lost";
    {
        test::FileSizeLimit full(64);
        EXPECT_FALSE(s.updateAll(changed));
    }
    EXPECT_EQ(titles(), (std::vector<std::string>{"c (renamed)", "b", "a (renamed)"}));
    EXPECT_EQ(test::readFile(indexFile()), onDisk);
    EXPECT_TRUE(s.lastSaveError());
    EXPECT_EQ(reports.size(), 1u) << "nothing of the failed batch reaches sync";

    // The next good save writes nothing of the failed batch and reports no stale change.
    s.toggleStar(s.recordings()[1].id);
    EXPECT_FALSE(s.lastSaveError());
    EXPECT_EQ(fileJson()[0]["title"], "c (renamed)");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(onlyEdit({reports.back()}).keys, (std::set<std::string>{"isStarred"}));
}

TEST_F(RecordingStoreTest, UnchangedRecordsKeepTheirBytesAndForeignKeysGo) {
    AudioRecordingSession a = record("a", 100), b = record("b", 200);
    Json ja = json::encode(a), jb = json::encode(b);
    ja["someOldKey"] = 1;
    jb["summary"] = nullptr;
    jb["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    AudioRecordingSession c = record("c", 50);
    // Indented by another writer: read, then written compact.
    test::writeFile(indexFile(), "[" + jb.dump() + "," + ja.dump() + ",\n  " + json::encode(c).dump(2) + "\n]\n");
    auto& s = open();
    ASSERT_EQ(s.recordings().size(), 3u);
    const Uuid bId = s.recordings()[0].id;
    s.toggleStar(bId);
    const Json file = fileJson();
    EXPECT_FALSE(file[1].contains("someOldKey"));
    EXPECT_FALSE(file[0].contains("summary"));
    EXPECT_EQ(file[0]["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(test::readFile(indexFile()).find('\n'), std::string::npos);
    s.toggleStar(bId);
    s.toggleStar(bId);
    EXPECT_EQ(fileJson()[1], file[1]);
    open();
    EXPECT_EQ(store->recordings().size(), 3u);
}

TEST_F(RecordingStoreTest, AValueThatCannotBeStoredIsCleanedAtSaveAndNeverBlocksTheOthers) {
    auto& s = open();
    const AudioRecordingSession a = record("a", 100), b = record("b", 200);
    s.add(a);
    s.add(b);
    std::vector<std::vector<RecordingStore::UnsavedRecord>> published;
    auto connection = s.saveStatusChanged.connect([&] { published.push_back(s.unsavedRecords()); });

    // A value that cannot be written reaches a record past every check at entry.
    for (auto& r : s.recordingsForEditing())
        if (r.id == a.id) r.duration = std::nan("");
    s.save();
    s.toggleStar(b.id);
    EXPECT_TRUE(s.unsavedRecords().empty());
    for (const auto& report : published) EXPECT_TRUE(report.empty());
    EXPECT_FALSE(s.lastSaveError());
    Json file = fileJson();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0]["title"], "b");
    EXPECT_EQ(file[0]["isStarred"], true);
    EXPECT_EQ(file[1]["duration"], 0) << "not a number is not stored";

    // A new record holding one is cleaned the same way and written.
    AudioRecordingSession c = record("c", 300);
    c.duration = std::nan("");
    EXPECT_TRUE(s.add(c));
    file = fileJson();
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(file[0]["title"], "c");
    EXPECT_EQ(file[0]["duration"], 0);
    open();
    EXPECT_EQ(store->recordings().size(), 3u);
}

TEST_F(RecordingStoreTest, RemovalFromSyncNeverDropsARecordWithoutItsCopy) {
    auto& s = open();
    const AudioRecordingSession written = record("written", 100);
    s.add(written);
    const SyncRemovedStore removed = SyncRemovedStore::atDefaultPlaces(paths);

    // Unencodable now, it is kept aside as it was last written.
    s.recordingsForEditing()[0].duration = std::nan("");
    s.removeFromSync(written.id);
    EXPECT_FALSE(s.recording(written.id));
    auto entries = removed.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(RecordingIndexCodec::decodeRecord(entries[0].payload).duration, 60);
    EXPECT_EQ(entries[0].audioFile, "Nembit_Live_written.wav");

    // Added with a value that cannot be stored: cleaned, written, and set aside like any other.
    AudioRecordingSession cleaned = record("cleaned", 200);
    cleaned.duration = std::nan("");
    s.add(cleaned);
    s.removeFromSync(cleaned.id);
    EXPECT_FALSE(s.recording(cleaned.id));
    entries = removed.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(RecordingIndexCodec::decodeRecord(entries[1].payload).duration, 0);

    // A removed-by-sync list that is cut short is moved aside whole, and the record is kept in a new one.
    const AudioRecordingSession damaged = record("damaged", 250);
    s.add(damaged);
    test::writeFile(removed.notesFile(), "[{\"kind\": cut short");
    s.removeFromSync(damaged.id);
    EXPECT_FALSE(s.recording(damaged.id));
    ASSERT_EQ(removed.entries().size(), 1u);
    EXPECT_EQ(removed.entries()[0].id, damaged.id);
    std::vector<std::string> setAside;
    for (const auto& item : fs::directory_iterator(removed.notesFile().parent_path()))
        if (item.path() != removed.notesFile()) setAside.push_back(test::readFile(item.path()));
    EXPECT_EQ(setAside, std::vector<std::string>{"[{\"kind\": cut short"});

    // A list that cannot be read at all is not written over; the record and its audio stay.
    const AudioRecordingSession kept = record("kept", 300);
    s.add(kept);
    fs::remove(removed.notesFile());
    fs::create_directories(removed.notesFile());
    s.removeFromSync(kept.id);
    EXPECT_TRUE(s.recording(kept.id));
    EXPECT_TRUE(fs::exists(kept.localAudioURL));
    EXPECT_TRUE(fs::is_directory(removed.notesFile()));
    EXPECT_TRUE(log.contains("[RecordingStore] kept \"kept\" although sync removed it: its copy could not be set aside"));
}

TEST_F(RecordingStoreTest, LoadingInTheBackgroundKeepsWhatIsAddedMeanwhile) {
    open().add(record("a", 100));
    store->add(record("b", 200));
    const std::string before = test::readFile(indexFile());
    reports.clear();
    ManualExecutor background, main;
    auto& s = openLoading(background, main);
    std::vector<std::string> events;
    auto loaded = s.loadingChanged.connect([&] { events.push_back("loaded " + std::to_string(s.recordings().size())); });
    s.whenLoaded([&] { events.push_back("first step " + std::to_string(s.recordings().size())); });
    s.whenLoaded([&] { events.push_back("second step"); });
    EXPECT_TRUE(s.isLoading());
    EXPECT_TRUE(s.recordings().empty());

    // Added before the index is in, with its audio already on disk when the folder is read.
    AudioRecordingSession early = record("early", 300);
    EXPECT_TRUE(s.add(early));
    EXPECT_EQ(s.recordings().size(), 1u);
    background.drain();
    EXPECT_TRUE(s.isLoading());
    EXPECT_EQ(test::readFile(indexFile()), before) << "nothing is written over the index before it is read";
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(events.empty());

    main.drain();
    EXPECT_FALSE(s.isLoading());
    EXPECT_EQ(events, (std::vector<std::string>{"loaded 3", "first step 3", "second step"}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"early", "b", "a"})) << "no orphan stands in for the early record";
    written(main);
    EXPECT_EQ(fileJson().size(), 3u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(onlyEdit(reports).id, early.id);
    s.whenLoaded([&] { events.push_back("later step"); });
    EXPECT_EQ(events.back(), "later step");

    // A store gone before its load arrives takes nothing with it.
    openLoading(background, main);
    background.drain();
    store.reset();
    main.drain();
    open();
    EXPECT_EQ(titles(), (std::vector<std::string>{"early", "b", "a"}));
}

} // namespace
} // namespace nembit

namespace nembit {
namespace {

TEST_F(RecordingStoreTest, DeletingOneRecordingKeepsAudioAnotherStillNames) {
    auto& s = open();
    AudioRecordingSession a = record("shared", 100);
    s.add(a);
    // Sync can bring a second record naming the same file; the store's own add refuses that.
    AudioRecordingSession twin = a;
    twin.id = Uuid::random();
    twin.title = "twin";
    s.applyFromSync(twin);
    ASSERT_EQ(s.recordings().size(), 2u);

    EXPECT_TRUE(s.deleteRecording(a.id));
    EXPECT_TRUE(fs::exists(a.localAudioURL)) << "the twin still plays it";
    EXPECT_TRUE(s.deleteRecording(twin.id));
    EXPECT_FALSE(fs::exists(a.localAudioURL));
    EXPECT_TRUE(s.recordings().empty());
}

// Mended: a record whose audio has no absolute path is never written, as the
// loader would set the whole record aside; the others are written all the same.
TEST_F(RecordingStoreTest, ARecordWithoutAnAbsoluteAudioPathIsNeverWritten) {
    auto& s = open();
    const AudioRecordingSession kept = record("kept", 100);
    s.add(kept);
    for (const char* place : {"", "Recordings/relative.wav"}) {
        SCOPED_TRACE(place);
        AudioRecordingSession stray = record("stray", 200, false);
        stray.localAudioURL = place;
        s.add(stray);
        ASSERT_EQ(s.unsavedRecords().size(), 1u);
        EXPECT_EQ(s.unsavedRecords()[0].id, stray.id);
        const Json file = fileJson();
        ASSERT_EQ(file.size(), 1u);
        EXPECT_EQ(file[0]["title"], "kept");
        ASSERT_TRUE(s.deleteRecording(stray.id));
    }
    open();
    EXPECT_FALSE(store->indexRecovery());
    EXPECT_EQ(titles(), std::vector<std::string>{"kept"});
}

} // namespace
} // namespace nembit

namespace nembit {
namespace {

// A recording with what the list does without: a transcript, timed words and speaker turns.
AudioRecordingSession withDetails(AudioRecordingSession r) {
    r.transcriptText = "we ship " + r.title;
    r.wordTimestamps = std::vector<WordTimestamp>{{"we", 0.5, 0.75, 0.9f}, {"ship", 0.75, 1.25, 0.8f}};
    r.speakerSegments = std::vector<SpeakerSegment>{SpeakerSegment::make(Uuid::random(), "Speaker 1", std::nullopt, 0.5,
                                                                         1.25, "we ship", std::nullopt, std::nullopt,
                                                                         Date{780000000.5})};
    return r;
}

// The list the window waits for is read where it is told to, the details
// after it on the background pool.
TEST_F(RecordingStoreTest, TheListIsReadWhereTheWindowWaitsAndTheDetailsInTheBackground) {
    auto& first = open();
    for (int i = 0; i < 3; ++i) first.add(withDetails(record("r" + std::to_string(i), 100 + i)));
    ManualExecutor listing, background, main;
    auto& s = openLoading(background, main, &listing);
    EXPECT_EQ(background.pending(), 0u);
    ASSERT_TRUE(listing.runOne());
    EXPECT_EQ(listing.pending(), 0u);
    EXPECT_GT(background.pending(), 0u) << "the details are read in the background";
    main.drain();
    EXPECT_FALSE(s.isLoading());
    EXPECT_EQ(titles().size(), 3u);
    background.drain();
    main.drain();
    EXPECT_FALSE(s.detailsLoading());
    EXPECT_TRUE(s.recordings()[0].wordTimestamps);
}

TEST_F(RecordingStoreTest, TheListComesFirstAndTheDetailsFollowWithNothingLost) {
    auto& first = open();
    for (int i = 0; i < 12; ++i) first.add(withDetails(record("r" + std::to_string(i), 100 + i)));
    const std::vector<AudioRecordingSession> whole = first.recordings();
    reports.clear();

    ManualExecutor background, main;
    auto& s = openLoading(background, main);
    bool stepRan = false;
    s.whenLoaded([&] { stepRan = true; });
    ASSERT_TRUE(background.runOne()) << "the list is read first";
    ASSERT_TRUE(main.runOne());
    EXPECT_FALSE(s.isLoading());
    EXPECT_TRUE(s.detailsLoading());
    EXPECT_FALSE(stepRan) << "steps wait for whole records";
    ASSERT_EQ(titles().size(), 12u);
    EXPECT_EQ(s.recordings()[0].title, whole[0].title);
    EXPECT_EQ(s.recordings()[0].summary, whole[0].summary);
    EXPECT_FALSE(s.recordings()[0].wordTimestamps) << "the details are not in yet";

    // A screen that shows one record has it whole at once.
    s.loadDetails(whole[1].id);
    EXPECT_TRUE(*s.recording(whole[1].id) == whole[1]);

    // A change now writes that record whole, reports only what changed, and keeps the others' bytes.
    AudioRecordingSession early = *s.recording(whole[2].id);
    s.toggleStar(whole[3].id);
    EXPECT_EQ(onlyEdit(reports).keys, (std::set<std::string>{"isStarred"}));
    written(main);
    {
        const Json file = fileJson();
        ASSERT_EQ(file.size(), 12u);
        EXPECT_EQ(file[3]["isStarred"], true);
        EXPECT_EQ(file[3]["wordTimestamps"].size(), 2u);
        EXPECT_EQ(file[0]["transcriptText"], *whole[0].transcriptText);
    }

    background.drain();
    main.drain();
    EXPECT_TRUE(stepRan);
    EXPECT_FALSE(s.detailsLoading());
    // A copy taken before the details came, given back after, keeps them.
    early.title = "renamed";
    s.update(early);

    std::vector<AudioRecordingSession> expected = whole;
    expected[2].title = "renamed";
    expected[3].isStarred = true;
    const auto sameContent = [](AudioRecordingSession a, AudioRecordingSession b) {
        a.updatedAt = b.updatedAt = std::nullopt;
        return a == b;
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto* held = s.recording(expected[i].id);
        ASSERT_NE(held, nullptr);
        EXPECT_TRUE(sameContent(*held, expected[i])) << "record " << i;
    }
    open();
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(sameContent(*store->recording(expected[i].id), expected[i])) << "record " << i << " as saved";
}

// A record's last change is told by the count of the save that made it: an edit of a record the library
// held, not a record taken in nor its details coming in, so what was made of its texts before still holds.
TEST_F(RecordingStoreTest, ARecordsLastChangeIsToldByTheSaveThatMadeIt) {
    auto& first = open();
    for (int i = 0; i < 3; ++i) first.add(withDetails(record("r" + std::to_string(i), 100 + i)));
    const std::vector<AudioRecordingSession> whole = first.recordings();
    ManualExecutor background, main;
    auto& s = openLoading(background, main);
    background.drain();
    main.drain();
    ASSERT_FALSE(s.detailsLoading());
    const AudioRecordingSession added = record("new", 200);
    s.add(added);
    for (const auto& r : whole) EXPECT_EQ(s.changedAt(r.id), 0u) << r.title;
    EXPECT_EQ(s.changedAt(added.id), 0u);

    s.toggleStar(whole[1].id);
    const std::uint64_t starred = s.changeCount();
    EXPECT_EQ(s.changedAt(whole[1].id), starred);
    AudioRecordingSession renamed = *s.recording(whole[0].id);
    renamed.title = "renamed";
    s.update(renamed);
    EXPECT_GT(s.changeCount(), starred);
    EXPECT_EQ(s.changedAt(whole[0].id), s.changeCount());
    EXPECT_EQ(s.changedAt(whole[1].id), starred);
    EXPECT_EQ(s.changedAt(whole[2].id), 0u);
}

TEST_F(RecordingStoreTest, DetailsThatDoNotReadKeepTheListsFieldsAndTheFileAside) {
    auto& first = open();
    for (int i = 0; i < 3; ++i) first.add(withDetails(record("r" + std::to_string(i), 100 + i)));
    const std::vector<AudioRecordingSession> whole = first.recordings();
    Json file = fileJson();
    file[1]["wordTimestamps"][0]["start"] = "soon";
    const std::string damaged = file.dump();
    test::writeFile(indexFile(), damaged);

    ManualExecutor background, main;
    auto& s = openLoading(background, main);
    background.drain();
    main.drain();
    EXPECT_FALSE(s.detailsLoading());
    EXPECT_EQ(titles(), (std::vector<std::string>{"r2", "r1", "r0"}));
    EXPECT_TRUE(*s.recording(whole[0].id) == whole[0]);
    EXPECT_EQ(s.recording(whole[1].id)->summary, whole[1].summary);
    EXPECT_FALSE(s.recording(whole[1].id)->wordTimestamps);

    // The file as it was is kept aside; the index is written again with what was read.
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(paths.documents()))
        if (entry.path().filename().string().find("unreadable") != std::string::npos) aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(test::readFile(aside[0]), damaged);
    open();
    EXPECT_EQ(titles(), (std::vector<std::string>{"r2", "r1", "r0"}));
    EXPECT_TRUE(*store->recording(whole[2].id) == whole[2]);
}

} // namespace
} // namespace nembit

namespace nembit {
namespace {

// A library of four recordings with their details, written in the test's
// folder and copied whole into another, where the store then looks.
class MovedLibraryTest : public RecordingStoreTest {
protected:
    test::TempDir elsewhere;
    std::vector<AudioRecordingSession> written;
    // The copy's index as copied.
    std::string asCopied;

    void SetUp() override {
        auto& first = open();
        for (int i = 0; i < 4; ++i) first.add(withDetails(record("r" + std::to_string(i), 100 + i)));
        written = first.recordings();
        store.reset();
        // A folder whose path is not as long as the first one's, as a moved home's seldom is.
        const fs::path root = elsewhere / "restored";
        fs::create_directories(root);
        fs::copy(paths.dataRoot(), root / "data", fs::copy_options::recursive);
        paths = AppPaths::underRoot(root);
        asCopied = test::readFile(indexFile());
        reports.clear();
    }

    // Record i as the copy should hold it: whole, with its audio in the copy.
    AudioRecordingSession moved(std::size_t i) const {
        AudioRecordingSession r = written[i];
        r.localAudioURL = paths.recordings() / r.localAudioURL.filename();
        return r;
    }
    std::map<std::string, fs::path> movedAudio() const {
        std::map<std::string, fs::path> out;
        for (std::size_t i = 0; i < written.size(); ++i) out[written[i].id.toString()] = moved(i).localAudioURL;
        return out;
    }
    // The audio file each record of the index on disk names, by id.
    std::map<std::string, fs::path> audioInIndex() const {
        std::map<std::string, fs::path> out;
        for (const auto& r : fileJson())
            out[r["id"].get<std::string>()] = pathFromFileURL(r["localAudioURL"].get<std::string>()).value_or("?");
        return out;
    }
    std::set<std::string> starredInIndex() const {
        std::set<std::string> out;
        for (const auto& r : fileJson())
            if (r["isStarred"].get<bool>()) out.insert(r["id"].get<std::string>());
        return out;
    }
    // Opens the library while its Recordings folder cannot be listed: the records stand as the index has them.
    RecordingStore& openWithoutListing() {
        const fs::path away = paths.recordings().string() + ".away";
        fs::rename(paths.recordings(), away);
        auto& s = open();
        fs::rename(away, paths.recordings());
        return s;
    }
    // Runs what both queues hold, and what that posts, until nothing is left.
    static void settle(ManualExecutor& background, ManualExecutor& main) {
        while (background.drain() + main.drain() > 0) {
        }
    }
    static void loadWhole(RecordingStore& s, ManualExecutor& background, ManualExecutor& main) {
        while (s.isLoading() || s.detailsLoading()) {
            background.drain();
            main.drain();
        }
    }
};

// The copy finds its audio there by name; once it is whole, its index is
// written again, in the background and telling sync nothing, to name the
// copy's files. A later start that cannot list the Recordings folder then
// still finds the audio in the copy, not in the folder it was copied from.
TEST_F(MovedLibraryTest, ALibraryOpenedInAnotherFolderFindsItsAudioThereAndSavesWhereItLies) {
    ManualExecutor background, main;
    auto& s = openLoading(background, main, nullptr, &background);
    ASSERT_TRUE(background.runOne());
    ASSERT_TRUE(main.runOne());
    ASSERT_FALSE(s.isLoading());
    EXPECT_TRUE(s.detailsLoading());
    for (std::size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(s.recording(written[i].id)->localAudioURL, moved(i).localAudioURL) << "record " << i << " listed";
    loadWhole(s, background, main);
    for (std::size_t i = 0; i < written.size(); ++i)
        EXPECT_TRUE(*s.recording(written[i].id) == moved(i)) << "record " << i;
    settle(background, main);
    EXPECT_FALSE(s.savingInBackground());
    EXPECT_EQ(audioInIndex(), movedAudio()) << "opening the copy writes the index once, naming the copy's files";
    EXPECT_TRUE(reports.empty()) << "where the audio lies is this computer's own";

    openWithoutListing();
    for (std::size_t i = 0; i < written.size(); ++i)
        EXPECT_TRUE(*store->recording(written[i].id) == moved(i)) << "record " << i << " without the listing";

    // The copy opened afresh, with changes while the details are still to
    // come: a star, and a recording given another file.
    test::writeFile(indexFile(), asCopied);
    auto& again = openLoading(background, main, nullptr, &background);
    ASSERT_TRUE(background.runOne());
    ASSERT_TRUE(main.runOne());
    const fs::path other = paths.recordings() / "Nembit_Live_other.wav";
    fs::rename(moved(2).localAudioURL, other);
    again.setLocalAudio(written[2].id, other, 1000);
    again.toggleStar(written[1].id);
    settle(background, main);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(onlyEdit(reports).keys, (std::set<std::string>{"isStarred"}));
    auto expectedAudio = movedAudio();
    expectedAudio[written[2].id.toString()] = other;
    EXPECT_EQ(audioInIndex(), expectedAudio) << "a save of one record writes every record where its audio lies";

    open();
    ASSERT_EQ(store->recordings().size(), written.size()) << "nothing recovered twice, nothing lost";
    for (std::size_t i = 0; i < written.size(); ++i) {
        AudioRecordingSession expected = moved(i);
        if (i == 1) expected.isStarred = true;
        if (i == 2) expected.localAudioURL = other;
        AudioRecordingSession held = *store->recording(written[i].id);
        held.updatedAt = expected.updatedAt;
        EXPECT_TRUE(held == expected) << "record " << i << " as saved";
    }
}

// The index written for the copy never takes the place of a save made after
// that write began: an edit saved before the write ends, or before its result
// is back, stands; and the bytes kept from the write, once back, serve the
// saves after it.
TEST_F(MovedLibraryTest, AnEditSavedWhileTheCopysIndexIsWrittenStands) {
    enum class Edit { beforeTheWrite, beforeItsResult, afterItsResult };
    for (const Edit edit : {Edit::beforeTheWrite, Edit::beforeItsResult, Edit::afterItsResult}) {
        SCOPED_TRACE(edit == Edit::beforeTheWrite    ? "an edit before the write"
                     : edit == Edit::beforeItsResult ? "an edit before the write's result is back"
                                                     : "an edit after the write's result is back");
        test::writeFile(indexFile(), asCopied);
        ManualExecutor background, main;
        auto& s = openLoading(background, main, nullptr, &background);
        loadWhole(s, background, main);
        if (edit != Edit::beforeTheWrite) ASSERT_TRUE(background.runOne());
        if (edit == Edit::afterItsResult) main.drain();
        s.toggleStar(written[1].id);
        background.drain();
        main.drain();
        EXPECT_EQ(starredInIndex(), (std::set<std::string>{written[1].id.toString()})) << "the later save stands";
        EXPECT_EQ(audioInIndex(), movedAudio());
        for (const auto& entry : fs::directory_iterator(paths.documents()))
            EXPECT_NE(entry.path().filename().string().front(), '.') << "a write that gave way leaves no file behind";

        s.toggleStar(written[2].id);
        openWithoutListing();
        for (std::size_t i = 0; i < written.size(); ++i) {
            AudioRecordingSession expected = moved(i);
            expected.isStarred = i == 1 || i == 2;
            AudioRecordingSession held = *store->recording(written[i].id);
            held.updatedAt = expected.updatedAt;
            EXPECT_TRUE(held == expected) << "record " << i;
        }
    }
}

TEST_F(RecordingStoreTest, WordTimesFollowTheWordsAsSpokenWhereverTheyAreEdited) {
    auto& s = open();
    AudioRecordingSession a = record("a", 100);
    a.transcriptText = "one two three four";
    a.wordTimestamps = std::vector<WordTimestamp>{
        {"one", 0, 0.8, 0.9f}, {"two", 1, 1.8, 0.9f}, {"three", 2, 2.8, 0.9f}, {"four", 3, 3.8, 0.9f}};
    s.add(a);
    const auto reads = [&] {
        std::string out;
        for (const auto& w : s.recording(a.id)->wordTimestamps.value_or(std::vector<WordTimestamp>{}))
            out += (out.empty() ? "" : " ") + w.word;
        return out;
    };

    // A copy with new text and the old times, as the transcript editor saves it.
    AudioRecordingSession copy = *s.recording(a.id);
    copy.transcriptText = "one 2 three four";
    s.update(copy);
    EXPECT_EQ(reads(), "one 2 three four");
    EXPECT_EQ(s.recording(a.id)->wordTimestamps->at(1).start, 1);

    // A new transcription brings times of its own, which stand as they came.
    copy = *s.recording(a.id);
    copy.transcriptText = "uno dos";
    copy.wordTimestamps = std::vector<WordTimestamp>{{"uno", 0, 1, 0.5f}, {"dos!", 1, 2, 0.5f}};
    s.update(copy);
    EXPECT_EQ(reads(), "uno dos!");

    // A translation keeps the words as spoken, and their times with them; restoring changes nothing.
    copy = *s.recording(a.id);
    copy.originalTranscript = OriginalTranscript{"German", copy.transcriptText, {}};
    copy.transcriptText = "eins zwei";
    s.update(copy);
    EXPECT_EQ(reads(), "uno dos!");
    copy.transcriptText = copy.originalTranscript->text;
    copy.originalTranscript.reset();
    s.update(copy);
    EXPECT_EQ(reads(), "uno dos!");

    // An edit from another computer that kept the old times.
    AudioRecordingSession incoming = *s.recording(a.id);
    incoming.transcriptText = "uno dos tres";
    s.applyFromSync(incoming);
    EXPECT_EQ(reads(), "uno dos tres");
    EXPECT_EQ(s.recording(a.id)->wordTimestamps->front(), (WordTimestamp{"uno", 0, 1, 0.5f}));

    // Speaker turns, whose transcript the recogniser wrote a little apart from them.
    AudioRecordingSession b = record("b", 200);
    const Uuid first = Uuid::random(), second = Uuid::random();
    b.speakerSegments = std::vector<SpeakerSegment>{SpeakerSegment::make(first, "Ana", std::nullopt, 0, 1.8, "hi there"),
                                                    SpeakerSegment::make(second, "Ben", std::nullopt, 2, 3.8, "hello you")};
    b.transcriptText = "hi there, hello you";
    b.wordTimestamps = std::vector<WordTimestamp>{
        {"hi", 0, 0.8, 0.9f}, {"there,", 1, 1.8, 0.9f}, {"hello", 2, 2.8, 0.9f}, {"you", 3, 3.8, 0.9f}};
    s.add(b);
    // Translating the turns and restoring them leaves the times alone.
    copy = *s.recording(b.id);
    copy.originalTranscript = OriginalTranscript{"German", copy.transcriptText, {{first.toString(), "hi there"},
                                                                                 {second.toString(), "hello you"}}};
    (*copy.speakerSegments)[0].text = "hallo da";
    (*copy.speakerSegments)[1].text = "hallo du";
    copy.transcriptText = "hallo da hallo du";
    s.update(copy);
    EXPECT_EQ(s.recording(b.id)->wordTimestamps, b.wordTimestamps);
    AudioRecordingSession restored = *s.recording(b.id);
    restored.speakerSegments = restored.spokenSegments();
    restored.transcriptText = restored.originalTranscript->text;
    restored.originalTranscript.reset();
    s.update(restored);
    EXPECT_EQ(s.recording(b.id)->wordTimestamps, b.wordTimestamps);
    // A turn's text edited in place.
    s.updateSegment(b.id, second, "hello all of you", std::nullopt, std::nullopt);
    std::string words;
    for (const auto& w : *s.recording(b.id)->wordTimestamps) words += (words.empty() ? "" : " ") + w.word;
    EXPECT_EQ(words, "hi there, hello all of you");
    EXPECT_EQ(s.recording(b.id)->wordTimestamps->at(1), b.wordTimestamps->at(1));

    // All of it saved as shown.
    const auto kept = *s.recording(b.id)->wordTimestamps;
    open();
    EXPECT_EQ(store->recording(b.id)->wordTimestamps, kept);
}

} // namespace
} // namespace nembit
