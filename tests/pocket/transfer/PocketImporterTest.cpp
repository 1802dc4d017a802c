/*
 * Checks how a recording copied off a Pocket card becomes a library session, and how sessions
 * dated in the wrong time zone are corrected later. The pure helpers come first: name checks,
 * stored file names, the completeness rule and titles. The fixture tests then run importFile on
 * real files in a temporary folder, looking at the returned session and at what is left on disk.
 * The stored file name links both halves, since the card's time is written into it at import and
 * read back out of it when a session is redated.
 */
#include "pocket/transfer/PocketImporter.h"

#include "base/LocalDateText.h"
#include "pocket/transfer/PocketImportError.h"
#include "support/CardAudioFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace nembit::test {
namespace {

namespace fs = std::filesystem;

// The explicit length fixes the string at four bytes, which the size sums below rely on: 4 + 7996
// gives a copy of exactly 8000 bytes.
const std::string kHeader("\xFF\xF3\x48\xC4", 4);

TEST(PocketImporter, OnlyPlainCardNamesBecomeFileNames) {
    struct Case {
        std::string name;
        bool safe;
    };
    // Length is accepted up to 64 characters and refused at 65 or at none. The underscore is
    // refused because it separates the parts of a stored file name. The last entry passes its
    // length of 3, since a plain literal would end at the zero byte and test only "a".
    const std::vector<Case> cases = {
        {"20250131", true},        {"PH250131093000", true}, {"rec-01", true},
        {std::string(64, 'a'), true}, {std::string(65, 'a'), false}, {"", false},
        {"a_b", false},            {"..", false},            {"a/b", false},
        {"a b", false},            {".hidden", false},       {"caf\xC3\xA9", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(PocketImporter::isSafeCardName(c.name), c.safe) << c.name;
}

TEST(PocketImporter, StoredNamesKeepTheCardsFolderAndNameAndReadBack) {
    const PocketFile file{"20250131", "PH250131093000", 30};
    // The fraction is cut off, not rounded: 1738315800.9 is written as 1738315800.
    const auto name = PocketImporter::storedFileName(file, Date::fromUnixSeconds(1738315800.9));
    EXPECT_EQ(name, "Pocket_1738315800_20250131_PH250131093000.mp3");
    // The letters in front of the digits are dropped, so PH250131093000 reads back as
    // 250131093000.
    EXPECT_EQ(PocketImporter::cardTimestamp(name), "250131093000");
    // A stamp has 12 or 14 digits, with a two- or four-digit year; ten digits are refused. The
    // name must also begin with Pocket and have exactly four parts, so the extra _E_ makes the
    // third entry unreadable although its digits are good.
    const std::vector<std::pair<std::string, std::optional<std::string>>> stamps = {
        {"Pocket_1_D_20240105093000.mp3", "20240105093000"},
        {"Pocket_1_D_2401050930.mp3", std::nullopt},
        {"Pocket_1_D_E_240105093000.mp3", std::nullopt},
        {"Import_1_D_240105093000.mp3", std::nullopt},
        {"Pocket_1_D_24010509300x.mp3", std::nullopt},
    };
    for (const auto& [stored, stamp] : stamps) EXPECT_EQ(PocketImporter::cardTimestamp(stored), stamp) << stored;
}

TEST(PocketImporter, ACopyIsCompleteFromNinetyPercentOfTheListedLength) {
    // The limit itself counts as complete: 90.0 of 100 passes and 89.9 does not.
    EXPECT_TRUE(PocketImporter::transferLooksComplete(90.0, 100));
    EXPECT_FALSE(PocketImporter::transferLooksComplete(89.9, 100));
    EXPECT_FALSE(PocketImporter::transferLooksComplete(0, 100));
    // With a listed length of zero there is nothing to compare against, so even an empty duration
    // passes.
    EXPECT_TRUE(PocketImporter::transferLooksComplete(0, 0));
    // The arrived seconds are shown to one decimal, so 89.94 becomes 89.9.
    EXPECT_EQ(std::string(PocketImportError::incomplete(100, 89.94).what()),
              "That transfer stopped early: the Pocket card listed 100 seconds and only 89.9 arrived. The recording "
              "is still on the card, so it can be fetched again.");
}

TEST(PocketImporter, TitlesShowTheCardTimeOrSayPlainlyWhatItIs) {
    // The card's digits are read as UTC: 2024-01-05 09:30:00 is 1704447000. The expected text goes
    // through the same local formatting as the title, so the test holds in whatever zone the
    // machine is set to.
    EXPECT_EQ(PocketImporter::title("PH20240105093000"),
              "Pocket recording, " + localDateTimeText(Date::fromUnixSeconds(1704447000)));
    // A name without a readable stamp gets the bare title rather than a guessed time.
    EXPECT_EQ(PocketImporter::title("REC-7"), "Pocket recording");
}

// Gives each test its own temporary folder, with the incoming copy and the library in separate
// subfolders so that a move between them can be seen.
class PocketImport : public ::testing::Test {
protected:
    TempDir dir;
    fs::path recordings() const { return dir.path() / "Documents" / "Recordings"; }
    // The path is the same on each call, so a second call in one test writes over whatever the
    // first left there.
    fs::path copy(const std::string& bytes) const {
        const auto path = dir.path() / "Temporary" / "pocket-transfer-copy.mp3";
        writeFile(path, bytes);
        return path;
    }
};

TEST_F(PocketImport, AWholeCopyMovesIntoTheLibraryAsASession) {
    // The fixture is empty when the tools that make the audio are missing; the test is then
    // skipped instead of failing.
    const auto audio = cardAudioFixture("Budget review for the second quarter", 1);
    if (audio.empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    const PocketFile file{"20240105", "PH20240105093000", 3};
    const Date now = Date::fromUnixSeconds(1738315800);
    const auto copied = copy(audio);
    const auto session = PocketImporter::importFile(copied, file, recordings(), now);
    // The copy is moved: the source path is gone and the bytes are all at the new one.
    EXPECT_FALSE(fs::exists(copied));
    EXPECT_EQ(session.localAudioURL, recordings() / "Pocket_1738315800_20240105_PH20240105093000.mp3");
    EXPECT_EQ(fs::file_size(session.localAudioURL), audio.size());
    EXPECT_EQ(session.fileSizeBytes, static_cast<std::int64_t>(audio.size()));
    // The creation time comes from the stamp in the card's name, while the moment of import is
    // kept apart in importedAt and in the stored file name.
    EXPECT_EQ(session.createdAt, Date::fromUnixSeconds(1704447000));
    EXPECT_GT(session.duration, 1.0);
    EXPECT_EQ(session.source, AudioCaptureType::hardwareDump);
    EXPECT_EQ(session.sourceDeviceName, "Pocket card");
    EXPECT_EQ(session.category, "Meeting");
    EXPECT_EQ(session.importedAt, now);
    EXPECT_EQ(session.sampleRate, 16000);
    EXPECT_EQ(session.channelCount, 1);
}

TEST_F(PocketImport, ACopyThatStoppedEarlyIsRemovedAndReported) {
    const auto audio = cardAudioFixture("Short", 0);
    if (audio.empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    // At 90 percent, a listed length of 600 seconds needs 540 seconds of audio, far more than one
    // spoken word gives.
    const PocketFile file{"D1", "250131093000", 600};
    try {
        PocketImporter::importFile(copy(audio), file, recordings(), Date::fromUnixSeconds(1738315800));
        // Without this line an import that wrongly succeeded would pass through the try block
        // unnoticed.
        ADD_FAILURE() << "a tenth of the recording is not a copy";
    } catch (const PocketImportError& e) {
        EXPECT_EQ(e.which(), PocketImportError::Case::incomplete);
        EXPECT_EQ(e.expected(), 600);
    }
    // is_empty throws for a path that does not exist, so this also requires that the import got as
    // far as creating the folder before it gave up.
    EXPECT_TRUE(fs::is_empty(recordings()));
}

TEST_F(PocketImport, WhatIsNotAudioOrNotAPlainNameStaysWhereItWas) {
    // The names here are acceptable, so the refusal can only come from the content.
    const auto notAudio = copy("<html>no</html>");
    EXPECT_THROW(PocketImporter::importFile(notAudio, PocketFile{"D1", "A", 1}, recordings(), Date{}),
                 PocketImportError);
    EXPECT_TRUE(fs::exists(notAudio));
    // A name from the card that would reach outside the folder, or replace a held file, moves nothing.
    for (const PocketFile& file : {PocketFile{"..", "x", 1}, PocketFile{"D1", "../../victim", 1},
                                   PocketFile{"D_1", "x", 1}}) {
        // These bytes begin like the ones accepted as a recording in the next test, which leaves
        // the name as the reason for the refusal. The copy is written afresh for each name.
        const auto copied = copy(kHeader + std::string(8000, '\x55'));
        EXPECT_THROW(PocketImporter::importFile(copied, file, recordings(), Date{}), Error) << file.id();
        EXPECT_TRUE(fs::exists(copied)) << file.id();
    }
    // The folder may be absent or empty. The exists check has to come first, because is_empty
    // throws on a missing path.
    EXPECT_FALSE(fs::exists(recordings()) && !fs::is_empty(recordings()));
}

TEST_F(PocketImport, ACopyWithNoListedLengthThatDoesNotDecodeIsSizedByItsBytes) {
    // A NaN or infinite length is no length: no completeness check, no estimate.
    for (const double seconds : std::vector<double>{0.0, std::nan(""), INFINITY}) {
        // The copy is 8000 bytes and the expected duration 2.0 seconds, so the estimate works at
        // 4000 bytes per second. Zero is stored as X1, but NaN and infinity both become X0 at the
        // same import time; the last import therefore meets a stored name already in use and must
        // still succeed.
        const auto session = PocketImporter::importFile(copy(kHeader + std::string(7996, '\x55')),
                                                        PocketFile{"D1", "X" + std::to_string(int(seconds == 0)), seconds},
                                                        recordings(), Date::fromUnixSeconds(1738315800));
        EXPECT_DOUBLE_EQ(session.duration, 2.0);
        EXPECT_EQ(session.title, "Pocket recording");
        // X0 and X1 carry no stamp, so the creation time falls back to the time of import.
        EXPECT_EQ(session.createdAt, Date::fromUnixSeconds(1738315800));
    }
}

// Builds a session as an earlier import left it. No file is written at the path, so redating has
// only the name to work from.
AudioRecordingSession oldImport(const std::string& stamp) {
    AudioRecordingSession session;
    session.source = AudioCaptureType::hardwareDump;
    session.localAudioURL = "/library/Recordings/Pocket_1738315800_20240105_PH" + stamp + ".mp3";
    return session;
}

// A session is redated only if its creation time equals the card's digits read in the given zone.
// Here 09:30 in New York is 1704465000, which matches and is moved back to 1704447000. The
// corrected value no longer matches, and that is what stops a second correction.
TEST(PocketRedating, CorrectsDatesReadInTheWrongZoneOnceAndKeepsTheUsersTitles) {
    // 2024-01-05 09:30:00 read in New York is 14:30 UTC; the card meant 09:30 UTC.
    const Date wrong = Date::fromUnixSeconds(1704447000 + 5 * 3600);
    const Date right = Date::fromUnixSeconds(1704447000);
    AudioRecordingSession session = oldImport("20240105093000");
    session.createdAt = wrong;
    session.title = "Renamed by me";
    const auto corrected = PocketImporter::redatedSession(session, "America/New_York");
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected->createdAt, right);
    EXPECT_EQ(corrected->title, "Renamed by me");
    // Once corrected, never again.
    EXPECT_FALSE(PocketImporter::redatedSession(*corrected, "America/New_York"));
    // In UTC nothing was wrong; a date the user moved by a second is theirs; other sources are left alone.
    EXPECT_FALSE(PocketImporter::redatedSession(session, "UTC"));
    AudioRecordingSession moved = session;
    // One second is enough to break the match, so a date changed by hand is kept.
    moved.createdAt = Date::fromUnixSeconds(wrong.unixSeconds() + 1);
    EXPECT_FALSE(PocketImporter::redatedSession(moved, "America/New_York"));
    AudioRecordingSession live = session;
    live.source = AudioCaptureType::liveStream;
    EXPECT_FALSE(PocketImporter::redatedSession(live, "America/New_York"));
}

TEST(PocketRedating, AnOldGeneratedTitleIsWrittenAgainForTheRightTime) {
    // 09:30 read in Tokyo is 00:30 UTC.
    const Date wrong = Date::fromUnixSeconds(1704447000 - 9 * 3600);
    const Date right = Date::fromUnixSeconds(1704447000);
    AudioRecordingSession session = oldImport("20240105093000");
    session.createdAt = wrong;
    // The title equals the one generated from the wrong time in the same zone, which marks it as
    // not written by the user and free to be replaced.
    session.title = PocketImporter::titleInZone(wrong, "Asia/Tokyo");
    const auto corrected = PocketImporter::redatedSession(session, "Asia/Tokyo");
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected->createdAt, right);
    // The time is still shown in the Tokyo zone: the old title stood for 09:30 there, the new one
    // for 18:30.
    EXPECT_EQ(corrected->title, PocketImporter::titleInZone(right, "Asia/Tokyo"));
    EXPECT_NE(corrected->title, session.title);
}

} // namespace
} // namespace nembit::test
