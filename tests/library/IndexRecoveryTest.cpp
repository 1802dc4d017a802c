/*
 * Damaged, missing and unreadable index files are put through the library's start-up recovery
 * here, and both the returned data and the files left on disk are compared. The lower half of the
 * path is readIndex, which turns the index into an IndexLoad, and reconcileRecordingsFolder, which
 * takes those records and matches them with the audio files in the folder. The last tests build a
 * RecordingStore and look at the outcome of both steps together. The time is handed in as a fixed
 * value, so the names of files set aside can be spelled out in full.
 */
#include "library/IndexRecovery.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/UserDefaults.h"
#include "library/RecordingIndexCodec.h"
#include "library/RecordingStore.h"
#include "platform/audio/AudioFileReader.h"

#include "support/AudioFixtures.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;
using test::writeFile;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::EndsWith;
using ::testing::StartsWith;

// 2026-12-16 03:04:05 UTC.
const Date kLoadTime = Date::fromUnixSeconds(1797390245);

// The id is random, so two records made with the same arguments still differ, and a comparison of
// whole vectors proves which record came back and in what order. The 60 seconds match none of the
// audio fixtures, so a duration that was corrected from a file can be told from one left alone.
AudioRecordingSession record(const std::string& title, const fs::path& audio, double createdAt = 800000000) {
    AudioRecordingSession r;
    r.id = Uuid::random();
    r.title = title;
    r.createdAt = Date{createdAt};
    r.duration = 60;
    r.sourceDeviceName = "Built-in Microphone";
    r.localAudioURL = audio;
    r.fileSizeBytes = 1000;
    r.category = "Meeting";
    return r;
}

// Joins the pieces as raw text without parsing them, so a caller can slip in a broken element. The
// size is above 1 once something follows the opening bracket, which is when a comma is due. No
// elements give "[]".
std::string indexOf(const std::vector<std::string>& elements) {
    std::string out = "[";
    for (const auto& e : elements) out += (out.size() > 1 ? "," : "") + e;
    return out + "]";
}

std::string encoded(const AudioRecordingSession& r) { return RecordingIndexCodec::encodeRecord(r); }

// A 16 kHz mono WAV whose header a crash left at 0 bytes of data.
std::string interruptedWav(std::size_t frames) {
    // In the 44-byte header the four bytes at offset 4 hold the RIFF size and the four at offset
    // 40 the size of the data. Both are zeroed while the samples stay, so the true length can only
    // be worked out from the size of the file. The zeros are built by count because a literal
    // would end at its first null character.
    std::string bytes = test::wavBytes(test::sineSamples(frames, 16000, 1, 0.5), 16000, 1);
    bytes.replace(4, 4, std::string(4, '\0'));
    bytes.replace(40, 4, std::string(4, '\0'));
    return bytes;
}

// The members are initialised in the order they are declared, and each path is derived from one
// above it, so root has to stay first. Every test gets a fixture of its own, and with it a new
// folder.
class IndexRecoveryTest : public ::testing::Test {
protected:
    TempDir root;
    AppPaths paths = AppPaths::underRoot(root.path());
    fs::path index = paths.documents() / "recordings_index_v2.json";
    fs::path recordings = paths.recordings();
};

// --- reading the index ---------------------------------------------------------

TEST_F(IndexRecoveryTest, NoIndexIsAFirstLaunch) {
    // An absent file equals a default IndexLoad: no records, nothing set aside and writes still
    // allowed. That is what tells a first launch from an index that exists but cannot be read.
    const IndexLoad load = readIndex(index, kLoadTime);
    EXPECT_EQ(load, IndexLoad{});
    EXPECT_EQ(load.report(), "The notes index was read.");
}

TEST_F(IndexRecoveryTest, ReadableIndexIsKeptWithCategoriesRenamed) {
    auto a = record("A", recordings / "a.wav");
    auto b = record("B", recordings / "b.wav");
    b.category = "1-on-1";
    writeFile(index, indexOf({encoded(a), encoded(b)}));

    const IndexLoad load = readIndex(index, kLoadTime);
    // The file was written with the old name, and only the expected record is changed here. The
    // new name therefore has to come from the load itself. A rename does not count as damage, so
    // the index stays where it is.
    b.category = "One-on-one";
    EXPECT_EQ(load.recordings, (std::vector{a, b}));
    EXPECT_FALSE(load.setAside.has_value());
    EXPECT_FALSE(load.writesBlocked);
    EXPECT_TRUE(fs::exists(index));
}

TEST_F(IndexRecoveryTest, IndexThatCannotBeReadIsLeftAloneAndBlocksWrites) {
    fs::create_directories(index / "inside"); // exists, but no file can be read there
    const IndexLoad load = readIndex(index, kLoadTime);
    // No bytes could be had, so there is nothing to judge as damaged and nothing is moved.
    // Blocking writes is what keeps a later save from replacing an index whose content is unknown.
    EXPECT_TRUE(load.writesBlocked);
    EXPECT_TRUE(load.recordings.empty());
    EXPECT_FALSE(load.setAside.has_value());
    EXPECT_EQ(load.report(),
              "The notes index could not be read, so it is left as it is and nothing is saved over it this launch.");
    EXPECT_TRUE(fs::exists(index / "inside"));
}

TEST_F(IndexRecoveryTest, DamagedIndexIsSetAsideAndReadRecordByRecord) {
    auto a = record("A", recordings / "a.wav");
    auto c = record("C", recordings / "c.wav");
    c.category = "Sales Call";
    // This record is still valid JSON but lacks a field that decoding requires, while the "42"
    // below is valid JSON that is no record at all. Each counts as one unreadable record, and the
    // good ones on either side of them must survive.
    json::Json broken = json::Json::parse(encoded(record("B", recordings / "b.wav")));
    broken.erase("sourceDeviceName");
    const std::string bytes = indexOf({encoded(a), broken.dump(), encoded(c), "42"});
    writeFile(index, bytes);

    const IndexLoad load = readIndex(index, kLoadTime);
    const fs::path aside = paths.documents() / "recordings_index_v2.unreadable-20261216-030405.json";
    c.category = "Sales call";
    EXPECT_EQ(load.recordings, (std::vector{a, c}));
    EXPECT_EQ(load.setAside, aside);
    EXPECT_EQ(load.unreadableRecords, 2);
    EXPECT_FALSE(load.writesBlocked);
    // Setting aside moves the file: the old path is free afterwards, and the new one holds the
    // same bytes, broken records included.
    EXPECT_FALSE(fs::exists(index));
    EXPECT_EQ(readFile(aside), bytes);
    EXPECT_EQ(load.report(), "The notes index could not be read whole. It was kept as "
                             "recordings_index_v2.unreadable-20261216-030405.json, and 2 notes were recovered from it; "
                             "2 could not be read.");
}

TEST_F(IndexRecoveryTest, IndexThatIsNoArrayIsSetAsideWithNothingKept) {
    // Text that is no JSON, an object in place of the array, and an empty file. In none of them is
    // there an element to count, so the number of unreadable records stays 0 and the report ends
    // without its last clause.
    for (const std::string bytes : {"not json at all", R"({"recordings": []})", ""}) {
        writeFile(index, bytes);
        const IndexLoad load = readIndex(index, kLoadTime);
        ASSERT_TRUE(load.setAside.has_value()) << bytes;
        EXPECT_TRUE(load.recordings.empty());
        EXPECT_EQ(load.unreadableRecords, 0);
        EXPECT_FALSE(load.writesBlocked);
        EXPECT_EQ(readFile(*load.setAside), bytes);
        EXPECT_THAT(load.report(), EndsWith(", and 0 notes were recovered from it."));
    }
}

TEST_F(IndexRecoveryTest, DamagedIndexKeepsEveryRecordThatIsStillWhole) {
    std::vector<AudioRecordingSession> records;
    std::vector<std::string> pieces;
    // Where each record's text ends in the file.
    std::vector<std::size_t> ends;
    // Starts at 1 to step over the opening bracket. Each end is the offset just past the record,
    // and one more is added for the comma. With pieces of 10 and 12 bytes the ends are 11 and 24,
    // and the second piece starts at 12.
    std::size_t at = 1;
    for (int i = 0; i < 200; ++i) {
        auto r = record("Meeting " + std::to_string(i), recordings / ("m" + std::to_string(i) + ".wav"), 8e8 - i);
        // Brackets, braces, quotes and a backslash inside a string must not be taken for the edges
        // of a record. A search for record ends that only counted braces would split the text
        // here.
        r.transcriptText = "We said [this], {that},{\"and\": more} \\ " + std::to_string(i);
        r.waveformSamples = std::vector<float>{0.12f, 0.5f, float(i) / 200};
        ActionItem item;
        item.id = Uuid::random();
        item.task = "Send the {draft}";
        r.actionItems = std::vector{item};
        records.push_back(r);
        pieces.push_back(encoded(r));
        ends.push_back(at + pieces.back().size());
        at = ends.back() + 1;
    }
    const std::string whole = indexOf(pieces);
    const auto firstWhole = [&](std::size_t cut) {
        std::vector<AudioRecordingSession> kept;
        // A cut keeps the bytes before it, so a record is whole when its end is at or below the
        // cut. With an end of 11, a cut at 11 keeps the record and a cut at 10 loses it. The ends
        // only grow, so the loop may stop at the first that does not fit.
        for (std::size_t k = 0; k < records.size() && ends[k] <= cut; ++k) kept.push_back(records[k]);
        return kept;
    };
    struct Case {
        std::string what;
        std::string bytes;
        std::vector<AudioRecordingSession> kept;
        int unreadable;
    };
    std::vector<Case> cases;
    for (const double share : {0.5, 0.9, 0.999}) {
        const auto cut = static_cast<std::size_t>(double(whole.size()) * share);
        // The one unreadable record is the one the cut runs through. Those after it left nothing
        // in the file and cannot be counted.
        cases.push_back({"cut at " + std::to_string(share), whole.substr(0, cut), firstWhole(cut), 1});
    }
    // "Meeting " is 8 characters long, so this is the offset of the 1 in 100. A quote put there
    // closes the title early and spoils that record alone, which leaves 199.
    const std::size_t number = whole.find("Meeting 100") + 8;
    std::string strayQuote = whole;
    strayQuote.insert(number, "\"");
    auto allBut100 = records;
    allBut100.erase(allBut100.begin() + 100);
    cases.push_back({"one stray quote", strayQuote, allBut100, 1});
    std::string badByte = whole;
    badByte[number] = '\xff';
    auto replaced = records;
    // The bad byte took the place of the 1, so the replacement character stands before the two
    // zeros that are left. The escape takes exactly four hex digits, which keeps those zeros as
    // plain text. The record counts as read, yet the index is still set aside because its bytes
    // were not sound.
    replaced[100].title = "Meeting \uFFFD00";
    cases.push_back({"one byte that is not UTF-8", badByte, replaced, 0});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one load time, so files set aside by earlier cases would otherwise still
        // hold the names this one asks for.
        fs::remove_all(paths.documents());
        writeFile(index, c.bytes);
        const IndexLoad load = readIndex(index, kLoadTime);
        EXPECT_EQ(load.recordings, c.kept);
        EXPECT_EQ(load.unreadableRecords, c.unreadable);
        ASSERT_TRUE(load.setAside.has_value());
        EXPECT_EQ(readFile(*load.setAside), c.bytes);
        EXPECT_FALSE(load.writesBlocked);
        EXPECT_THAT(load.report(), ::testing::HasSubstr(", and " + std::to_string(c.kept.size()) +
                                                        " notes were recovered from it"));
    }
    // Past 90% most of the library is still there.
    EXPECT_GE(cases[1].kept.size(), 170u);
}

TEST_F(IndexRecoveryTest, SetAsideNamesTakenInTheSameSecondAreNeverOverwritten) {
    std::vector<fs::path> asides;
    // Each read moves the index away, so the next write makes a new file at the same path. The
    // load time never changes, which forces every name after the first to take a number, starting
    // from 2.
    for (const char* bytes : {"first", "second", "third"}) {
        writeFile(index, bytes);
        asides.push_back(*readIndex(index, kLoadTime).setAside);
    }
    const std::string stem = (paths.documents() / "recordings_index_v2.unreadable-20261216-030405").string();
    EXPECT_EQ(asides, (std::vector<fs::path>{stem + ".json", stem + "-2.json", stem + "-3.json"}));
    EXPECT_EQ(readFile(asides[0]), "first");
    EXPECT_EQ(readFile(asides[2]), "third");
    // The name is only worked out here, and it is the next one free after the three that exist.
    EXPECT_EQ(setAsideURL(index, kLoadTime), fs::path(stem + "-4.json"));
}

// --- names and recovered records -------------------------------------------------

TEST(RecoverableAudioNames, OnlyOurOwnNames) {
    // A known prefix is enough, even with nothing behind it or with no extension. A name built on
    // a UUID needs the canonical upper-case text followed by a dot or a hyphen. Letter case counts
    // in the prefixes as well, and a leading dot rules a name out.
    const struct {
        const char* name;
        bool recoverable;
    } cases[] = {
        {"Nembit_Live_1765850000.wav", true},
        {"nembit-mac-meeting.wav", true}, // as older versions named system audio
        {"nembit-20261216-030405.wav", true},
        {"nembit-20261216-030405-2.wav", true},
        {"Pocket_0001.opus", true},
        {"Import_1765850000_ABC123.m4a", true},
        {"Import_", true},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav", true},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F-mic", true},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},      // nothing after the UUID
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F_x.wav", false}, // wrong separator
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f.wav", false},   // not the canonical upper-case text
        {"E621E1F8C36C495A93FC0C247A3E6E5F00000.wav", false},
        {"nembit_live_1.wav", false},
        {"meeting.wav", false},
        {".Nembit_Live_1.wav", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isRecoverableAudioName(c.name), c.recoverable) << c.name;
}

TEST_F(IndexRecoveryTest, RecoveredRecordsFromWhatTheFileHolds) {
    const std::string plays = "The audio is here and plays normally.";
    const std::string incomplete = "Its audio file is incomplete and may not play, but it has been kept rather than "
                                   "left on the device with no way to reach it.";
    test::writeToneWithFfmpeg(recordings / "Import_1_ABCDEF.m4a", 16000, 1, 2.0, "-c:a aac");
    // Taken before the recovery runs, so the comparison at the end can show that a playable file
    // keeps every byte.
    const std::string m4aBefore = readFile(recordings / "Import_1_ABCDEF.m4a");
    // The durations of unplayable files are estimates from size. The 40000 bytes of the Pocket
    // file give 10 seconds, or 4000 bytes a second. The 32044 bytes of the second WAV are a
    // 44-byte header's worth and 32000 more, which is one second of 16-bit mono at 16 kHz.
    const struct {
        const char* name;
        std::string bytes; // empty: the file is already there
        double duration;
        AudioCaptureType source;
        const char* device;
        // A reference to one of the two strings above, which therefore have to outlive the table.
        const std::string& ending;
    } cases[] = {
        {"Nembit_Live_1.wav", interruptedWav(16000), 1.0, AudioCaptureType::liveStream, "Recovered from this computer",
         plays},
        {"Import_1_ABCDEF.m4a", "", 2.0, AudioCaptureType::liveStream, "Recovered from this computer", plays},
        {"Pocket_0001.opus", std::string(40000, 'x'), 10.0, AudioCaptureType::hardwareDump, "Pocket card", incomplete},
        {"Nembit_Live_2.wav", std::string(32044, 'x'), 1.0, AudioCaptureType::liveStream,
         "Recovered from this computer", incomplete},
        {"Nembit_Live_3.wav", interruptedWav(0), 0.0, AudioCaptureType::liveStream, "Recovered from this computer",
         incomplete}, // 44 bytes: nothing to estimate
    };
    for (const auto& c : cases) {
        const fs::path file = recordings / c.name;
        if (!c.bytes.empty()) writeFile(file, c.bytes);
        const auto r = recoverOrphanAudio(file, kLoadTime);
        EXPECT_NEAR(r.duration, c.duration, 0.05) << c.name;
        EXPECT_EQ(r.source, c.source) << c.name;
        EXPECT_EQ(r.sourceDeviceName, c.device) << c.name;
        // Nothing it cannot know: a save that never got through leaves the same file.
        EXPECT_THAT(r.summary.value_or(""),
                    StartsWith("The audio for this recording was found on this computer without its notes. "));
        EXPECT_THAT(r.summary.value_or(""), Not(HasSubstr("transcription")));
        EXPECT_THAT(r.summary.value_or(""), EndsWith(c.ending)) << c.name;
        EXPECT_EQ(r.localAudioURL, file);
        // The size is read after the recovery, so the record has to agree with the file as it now
        // lies on disk, mended header and all.
        EXPECT_EQ(r.fileSizeBytes, static_cast<std::int64_t>(fs::file_size(file)));
        EXPECT_THAT(r.title, StartsWith("Recovered recording - "));
        EXPECT_EQ(r.category, "Meeting");
        EXPECT_EQ(r.sampleRate, 16000);
        EXPECT_EQ(r.channelCount, 1);
        EXPECT_FALSE(r.isStarred || r.isSyncedToR2 || r.isDispatchedToTeams);
        EXPECT_FALSE(r.transcriptText || r.clientFolderId || r.waveformSamples || r.updatedAt);
        // The date is the file's own, not the time of the recovery.
        EXPECT_LT(std::abs(r.createdAt.secondsSince(SystemClock().now())), 600) << c.name;
    }
    EXPECT_EQ(readFile(recordings / "Import_1_ABCDEF.m4a"), m4aBefore); // playable: never rewritten
    // Half of the recovery happens on disk: the header that said 0 bytes now accounts for all
    // 16000 frames, so other readers see them too.
    EXPECT_EQ(AudioFileReader::probe(recordings / "Nembit_Live_1.wav")->frameCount, 16000);
}

// --- reconciling the Recordings folder -----------------------------------------

TEST_F(IndexRecoveryTest, ReconcilePointsRepairsAndRecovers) {
    // None of the files named under this folder exist. A record pointing here can only be saved by
    // finding the same file name in the current Recordings folder.
    const fs::path elsewhere = root / "old-home/Documents/Recordings";
    test::writeWav(recordings / "Nembit_Live_moved.wav", test::sineSamples(800, 16000, 1, 0.5), 16000, 1);
    writeFile(recordings / "Nembit_Live_cut.wav", interruptedWav(24000));
    writeFile(root / "outside/Nembit_Live_outside.wav", interruptedWav(8000));
    const std::string outsideBefore = readFile(root / "outside/Nembit_Live_outside.wav");

    const auto moved = record("Moved", elsewhere / "Nembit_Live_moved.wav", 800000300);
    const auto missing = record("Missing", elsewhere / "Nembit_Live_gone.wav", 800000200);
    const auto cut = record("Cut", recordings / "Nembit_Live_cut.wav", 800000100);
    const auto outside = record("Outside", root / "outside/Nembit_Live_outside.wav", 800000000);
    // The path begins with the Recordings folder, but its ".." parts lead out again. Comparing the
    // start of the text alone would take it for one of the library's own files.
    const auto escaping = record("Escaping", recordings / "../../../outside/Nembit_Live_outside.wav", 799999999);
    const std::vector held = {moved, missing, cut, outside, escaping};

    // Orphans, and files that must not become recordings.
    writeFile(recordings / "E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav", interruptedWav(16000));
    writeFile(recordings / "Pocket_0002.opus", std::string(8000, 'x'));
    writeFile(recordings / "e621e1f8-c36c-495a-93fc-0c247a3e6e5f.wav", interruptedWav(16000));
    writeFile(recordings / ".Nembit_Live_hidden.wav", interruptedWav(16000));
    writeFile(recordings / "notes.txt", "hello");
    fs::create_directories(recordings / "Nembit_Live_folder");
    // The name fits, but the entry is a link to a file outside. Following it would add a
    // recording, and mending it would write to that outside file.
    fs::create_symlink(root / "outside/Nembit_Live_outside.wav", recordings / "Nembit_Live_link.wav");

    test::LogCapture logs;
    const auto result = reconcileRecordingsFolder(held, paths, kLoadTime);
    ASSERT_TRUE(result.has_value());
    // The five held records and two orphans. The other five entries made above add nothing.
    ASSERT_EQ(result->size(), 7u);

    auto expectedMoved = moved;
    expectedMoved.localAudioURL = recordings / "Nembit_Live_moved.wav";
    // Only the path changes. The file holds 800 frames, or 0.05 seconds, but the record keeps its
    // 60, since a WAV that is whole is no reason to correct a duration.
    EXPECT_EQ((*result)[0], expectedMoved);
    EXPECT_EQ((*result)[1], missing);
    auto expectedCut = cut;
    // 24000 frames at 16000 a second. The record had 60 seconds, so the value must come from the
    // mended file.
    expectedCut.duration = 1.5;
    EXPECT_EQ((*result)[2], expectedCut);
    EXPECT_EQ((*result)[3], outside);
    EXPECT_EQ((*result)[4], escaping);
    EXPECT_EQ(readFile(root / "outside/Nembit_Live_outside.wav"), outsideBefore);
    EXPECT_TRUE(logs.contains("outside the library's folders"));

    // Orphans come after the held records, which keep their places.
    EXPECT_EQ((*result)[5].localAudioURL, recordings / "E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav");
    EXPECT_NEAR((*result)[5].duration, 1.0, 1e-9);
    EXPECT_EQ((*result)[6].localAudioURL, recordings / "Pocket_0002.opus");
    EXPECT_EQ((*result)[6].source, AudioCaptureType::hardwareDump);

    // A second pass finds everything in place.
    EXPECT_FALSE(reconcileRecordingsFolder(*result, paths, kLoadTime).has_value());
}

TEST_F(IndexRecoveryTest, ReconcileWithoutAFolderOrFilesChangesNothing) {
    const std::vector held = {record("A", recordings / "Nembit_Live_a.wav")};
    EXPECT_FALSE(reconcileRecordingsFolder(held, paths, kLoadTime).has_value());
    // This also creates the Recordings folder itself, so the second call finds a folder that holds
    // no audio. The record whose file is missing is kept in both cases.
    fs::create_directories(recordings / "empty-folder");
    EXPECT_FALSE(reconcileRecordingsFolder(held, paths, kLoadTime).has_value());
}

// With the index unreadable, every recoverable file comes back as a recording.
TEST_F(IndexRecoveryTest, UnreadableIndexStillRecoversEveryAudioFile) {
    writeFile(index, "{broken");
    test::writeWav(recordings / "Nembit_Live_1.wav", test::sineSamples(1600, 16000, 1, 0.5), 16000, 1);
    writeFile(recordings / "Nembit_Live_2.wav", interruptedWav(3200));
    const IndexLoad load = readIndex(index, kLoadTime);
    // The load gave no records, so no file is claimed by one and both come back as orphans. Their
    // lengths are 1600 and 3200 frames at 16000 a second.
    const auto result = reconcileRecordingsFolder(load.recordings, paths, kLoadTime);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->size(), 2u);
    EXPECT_NEAR((*result)[0].duration, 0.1, 1e-9);
    EXPECT_NEAR((*result)[1].duration, 0.2, 1e-9);
}

// --- at the store's start-up -----------------------------------------------------

TEST_F(IndexRecoveryTest, StoreStartsFromWhatCouldBeSavedAndWritesAFreshIndex) {
    FakeClock clock{kLoadTime};
    UserDefaults defaults{fs::path()};
    test::LogCapture logs;
    const auto kept = record("Kept", recordings / "Nembit_Live_kept.wav");
    test::writeWav(kept.localAudioURL, test::sineSamples(1600, 16000, 1, 0.5), 16000, 1);
    // The second element is an object with nothing but an id, so one record is recovered and one
    // is counted as unreadable.
    const std::string damaged = indexOf({encoded(kept), R"({"id":"broken"})"});
    writeFile(index, damaged);
    writeFile(recordings / "Nembit_Live_orphan.wav", interruptedWav(8000));

    // Everything checked below happens in the constructor: reading, setting aside, recovering the
    // audio and saving.
    RecordingStore store(paths, clock, defaults);
    ASSERT_EQ(store.recordings().size(), 2u);
    EXPECT_EQ(store.recordings()[0].localAudioURL, recordings / "Nembit_Live_orphan.wav"); // newest first
    EXPECT_NEAR(store.recordings()[0].duration, 0.5, 1e-9);
    EXPECT_EQ(store.recordings()[1], kept);
    ASSERT_TRUE(store.indexRecovery().has_value());
    const fs::path aside = *store.indexRecovery()->setAside;
    EXPECT_EQ(readFile(aside), damaged);
    EXPECT_TRUE(logs.contains("[RecordingStore] The notes index could not be read whole. It was kept as " +
                              aside.filename().string() + ", and 1 notes were recovered from it; 1 could not be read."));
    // The index path was emptied when the damaged file was set aside, so what is read here is a
    // new file. It holds the recovered orphan as well as the kept record.
    const auto saved = json::Json::parse(readFile(index));
    ASSERT_TRUE(saved.is_array());
    EXPECT_EQ(saved.size(), 2u);
}

TEST_F(IndexRecoveryTest, StoreWithAnUnreadableIndexRecoversAudioInMemoryOnly) {
    FakeClock clock{kLoadTime};
    UserDefaults defaults{fs::path()};
    // A folder in place of the index makes it unreadable rather than damaged, which blocks writes
    // for this launch.
    fs::create_directories(index / "keep");
    writeFile(recordings / "Nembit_Live_orphan.wav", interruptedWav(8000));

    RecordingStore store(paths, clock, defaults);
    ASSERT_EQ(store.recordings().size(), 1u);
    EXPECT_TRUE(store.indexRecovery()->writesBlocked);
    // The folder is still there after the start-up, so no index was written over it, although the
    // orphan would have been a reason to save.
    EXPECT_TRUE(fs::is_directory(index / "keep"));
    // The audio itself is mended all the same: it lies in the library's own folder.
    EXPECT_EQ(AudioFileReader::probe(recordings / "Nembit_Live_orphan.wav")->frameCount, 8000);
}

} // namespace
} // namespace nembit
