/*
 * Checks how a finished capture turns into a stored recording: the file is claimed, its facts are
 * gathered with a fixed order of preference, and the first session is built from them. An existing
 * recording's values come before those of the capture, and a measured length comes before the
 * clock. The file helpers return no value for audio they can't measure, which is what lets the
 * clock take over.
 */
#include "capture/CaptureClaims.h"
#include "capture/CapturedAudio.h"
#include "library/AudioRecordingSession.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace nembit::test {
namespace {

TEST(CaptureClaims, AFileIsClaimedOnceByItsNameWhateverItsFolder) {
    CaptureClaims claims;
    EXPECT_FALSE(claims.isClaimed("/a/Recordings/take.wav"));
    EXPECT_TRUE(claims.claim("/a/Recordings/take.wav"));
    EXPECT_FALSE(claims.claim("/a/Recordings/take.wav"));
    // The key is the file name alone, so the same name in another folder is already taken. Two
    // different captures must therefore not share a name.
    EXPECT_FALSE(claims.claim("/elsewhere/take.wav"));
    EXPECT_TRUE(claims.isClaimed("/b/take.wav"));
    EXPECT_TRUE(claims.claim("/a/Recordings/other.wav"));
    EXPECT_EQ(claims.claimed(), (std::set<std::string>{"take.wav", "other.wav"}));
}

// A live capture with no existing recording and no measured length. Source, sample rate and
// channel count are left at their defaults, which the tests below rely on being a live stream at
// 16 kHz mono.
CapturedAudio::Facts baseFacts() {
    CapturedAudio::Facts facts;
    facts.id = Uuid::random();
    facts.fileURL = "/lib/Recordings/take.wav";
    facts.category = "Interview";
    facts.deviceName = "USB microphone";
    facts.elapsedSeconds = 12.5;
    facts.sizeBytes = 4096;
    facts.createdAt = Date{700000000};
    facts.title = "Interview (3:45 PM)";
    return facts;
}

TEST(CapturedAudio, DurationTakesTheFirstFactThatHolds) {
    AudioRecordingSession existing;
    existing.duration = 0;
    struct Case {
        const char* what;
        double existingDuration; // < 0: no existing recording
        std::optional<double> measured;
        double elapsed;
        // Zero counts as unknown for the existing and the measured length, so each passes the
        // choice on. The clock is the last resort and is cut at zero: -3 gives 0.
        double expected;
    } cases[] = {
        {"existing recording wins", 42, 30.0, 12.5, 42},
        {"measured when the existing has none", 0, 30.0, 12.5, 30},
        {"measured without existing", -1, 30.0, 12.5, 30},
        {"unmeasurable file falls back to the clock", -1, std::nullopt, 12.5, 12.5},
        {"a zero measure falls back to the clock", -1, 0.0, 7.25, 7.25},
        {"a zero clock is kept", -1, std::nullopt, 0, 0},
        {"a negative clock is never used", -1, std::nullopt, -3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto facts = baseFacts();
        existing.duration = c.existingDuration;
        // The facts hold a plain pointer, so the existing recording has to live until make
        // returns. One object is reused, with its duration set anew for each row.
        facts.existing = c.existingDuration >= 0 ? &existing : nullptr;
        facts.measuredDuration = c.measured;
        facts.elapsedSeconds = c.elapsed;
        EXPECT_EQ(CapturedAudio::make(facts).duration, c.expected);
    }
}

TEST(CapturedAudio, ALiveCaptureCarriesItsOwnFactsAndAnExistingRecordingsWin) {
    const auto facts = baseFacts();
    const CapturedAudio live = CapturedAudio::make(facts);
    EXPECT_EQ(live.id, facts.id);
    EXPECT_EQ(live.title, "Interview (3:45 PM)");
    EXPECT_EQ(live.createdAt, Date{700000000});
    EXPECT_EQ(live.deviceName, "USB microphone");
    EXPECT_EQ(live.sampleRate, 16000);
    EXPECT_EQ(live.channelCount, 1);
    EXPECT_EQ(live.sizeBytes, 4096);
    EXPECT_EQ(live.category, "Interview");
    EXPECT_EQ(live.source, AudioCaptureType::liveStream);

    auto card = facts;
    card.source = AudioCaptureType::hardwareDump;
    // The source overrides the device name here: the facts still say USB microphone.
    EXPECT_EQ(CapturedAudio::make(card).deviceName, "Pocket card");

    AudioRecordingSession existing;
    existing.title = "Board call";
    existing.createdAt = Date{1000};
    existing.sampleRate = 44100;
    existing.channelCount = 2;
    existing.sourceDeviceName = "Studio desk";
    // Built from the card facts, so the result also proves that an existing recording's device
    // name beats the fixed card name. The category still comes from the capture.
    auto withExisting = card;
    withExisting.existing = &existing;
    const CapturedAudio kept = CapturedAudio::make(withExisting);
    EXPECT_EQ(kept.title, "Board call");
    EXPECT_EQ(kept.createdAt, Date{1000});
    EXPECT_EQ(kept.sampleRate, 44100);
    EXPECT_EQ(kept.channelCount, 2);
    EXPECT_EQ(kept.deviceName, "Studio desk");
    EXPECT_EQ(kept.category, "Interview");
}

TEST(CapturedAudio, TheFirstSessionHoldsTheFactsAndNothingElse) {
    const CapturedAudio captured = CapturedAudio::make(baseFacts());
    const AudioRecordingSession session = makeRecordingSession(captured, "Audio saved.");

    // Whole sessions are compared, so a field that makeRecordingSession fills in unasked, such as
    // a transcript or a sync mark, fails the test as surely as a wrong one.
    AudioRecordingSession expected;
    expected.id = captured.id;
    expected.title = captured.title;
    expected.createdAt = captured.createdAt;
    expected.duration = 12.5;
    expected.source = AudioCaptureType::liveStream;
    expected.sourceDeviceName = "USB microphone";
    expected.localAudioURL = "/lib/Recordings/take.wav";
    expected.sampleRate = 16000;
    expected.channelCount = 1;
    expected.fileSizeBytes = 4096;
    expected.category = "Interview";
    expected.summary = "Audio saved.";
    EXPECT_EQ(session, expected);
}

TEST(CapturedAudio, DurationAndSizeOfAFileOrNone) {
    TempDir dir;
    const auto wav = dir / "tone.wav";
    // 8000 samples at 16 kHz last 0.5 s. At two bytes each they take 16000 bytes after the 44-byte
    // header.
    writeWav(wav, sineSamples(8000, 16000, 1, 0.3), 16000, 1);
    writeFile(dir / "empty.wav", wavBytes({}, 16000, 1));
    writeFile(dir / "notes.wav", "not audio at all");

    EXPECT_DOUBLE_EQ(audioDuration(wav).value_or(-1), 0.5);
    EXPECT_EQ(fileSize(wav), 44 + 16000);
    // A valid header with no samples gives no duration instead of zero, just like a file that is
    // not audio.
    EXPECT_EQ(audioDuration(dir / "empty.wav"), std::nullopt);
    EXPECT_EQ(audioDuration(dir / "notes.wav"), std::nullopt);
    EXPECT_EQ(audioDuration(dir / "missing.wav"), std::nullopt);
    EXPECT_EQ(fileSize(dir / "missing.wav"), std::nullopt);
}

} // namespace
} // namespace nembit::test
