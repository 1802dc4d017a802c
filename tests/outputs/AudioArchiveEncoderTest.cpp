/*
 * Checks how a recording is prepared for the archive: uncompressed audio becomes a small mono AAC
 * copy in a scratch folder, and other kinds are passed on as they are. If compression fails,
 * prepareCopy() hands back the source and sets fellBack, so callers can tell a failure from a file
 * that needed no work. The copies are measured with ffprobe or decoded again, and the scratch
 * folder is counted to show that failed or interrupted work leaves nothing there. Names and file
 * contents are judged separately, and the last test covers both.
 */
#include "outputs/AudioArchiveEncoder.h"

#include "platform/audio/AacFileEncoder.h"
#include "platform/audio/AudioFileReader.h"
#include "base/Error.h"
#include "support/AudioFixtures.h"
#include "support/FfprobeReport.h"
#include "support/QuitDuringWork.h"
#include "support/SpeechFixture.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sys/stat.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// A failed stat gives -1, which equals no real mode, so a missing file cannot pass a permission
// check.
int modeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Answers 0 for a folder that was not created, which matters when nothing had to be copied.
std::size_t filesIn(const fs::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
}

double sourceSeconds(const fs::path& file) {
    const auto info = AudioFileReader::probe(file);
    return info ? double(info->frameCount) / info->sampleRate : 0;
}

class AudioArchiveEncoderTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Just a path; the fixture does not create the folder, so prepareCopy() has to work without
    // it.
    fs::path scratch() const { return dir / "scratch"; }
};

TEST_F(AudioArchiveEncoderTest, CompressesEachUncompressedKindToMonoAacAt32k) {
    struct Case {
        const char* name;
        int rate, channels;
        const char* codecArgs;
        int expectedRate;
    };
    // The sample rate is kept up to 48000 Hz: 22050 stays as it is, while 96000 comes down to
    // 48000. Stereo sources come out with one channel.
    const Case cases[] = {
        {"tone16k.wav", 16000, 1, "-c:a pcm_s16le", 16000},
        {"stereo.AIFF", 44100, 2, "-c:a pcm_s16be -f aiff", 44100},
        {"high.wav", 96000, 1, "-c:a pcm_s24le", 48000},
        {"call.caf", 22050, 2, "-c:a pcm_s16le -f caf", 22050},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = dir / c.name;
        test::writeToneWithFfmpeg(source, c.rate, c.channels, 6.0, c.codecArgs);
        const auto before = fs::last_write_time(source);
        const auto copy = AudioArchiveEncoder::prepareCopy(source, scratch());
        ASSERT_TRUE(copy.compressed);
        EXPECT_FALSE(copy.fellBack);
        EXPECT_EQ(copy.file.parent_path(), scratch());
        EXPECT_TRUE(copy.file.filename().string().starts_with("nembit-archive-"));
        EXPECT_EQ(copy.file.extension(), ".m4a");
        EXPECT_EQ(modeOf(copy.file), 0600) << "meeting audio stays private while it waits";
        EXPECT_TRUE(AudioArchiveEncoder::isMPEG4(copy.file));
        EXPECT_EQ(fs::last_write_time(source), before) << "the source is never changed";

        const auto probed = test::ffprobe(copy.file);
        ASSERT_TRUE(probed);
        EXPECT_EQ(probed->codec, "aac");
        EXPECT_EQ(probed->channels, 1);
        EXPECT_EQ(probed->sampleRate, c.expectedRate);
        // The tolerance is one AAC frame of 1024 samples: 0.064 seconds at 16000 Hz and about
        // 0.021 at 48000.
        EXPECT_NEAR(probed->duration, 6.0, 1024.0 / c.expectedRate);
        EXPECT_NEAR(double(probed->bitRate), 32000.0, 8000.0);
        // A finished copy belongs to the caller, who removes it after use.
        fs::remove(copy.file);
    }
}

TEST_F(AudioArchiveEncoderTest, SpeechKeepsItsLength) {
    const fs::path speech = test::renderSpeech(dir.path(), test::kSpokenSentence, "slt");
    const auto copy = AudioArchiveEncoder::prepareCopy(speech, scratch());
    ASSERT_TRUE(copy.compressed);
    const auto probed = test::ffprobe(copy.file);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->sampleRate, 16000);
    EXPECT_NEAR(probed->duration, sourceSeconds(speech), 1024.0 / 16000);
    // Sixteen-bit mono at 16000 Hz takes 256 kbit/s, so 32 kbit/s is about an eighth; a quarter
    // leaves room for the container.
    EXPECT_LT(fs::file_size(copy.file), fs::file_size(speech) / 4);
}

TEST_F(AudioArchiveEncoderTest, MixesEveryChannelIntoTheCopy) {
    // Silence on the left, the voice on the right: a copy of the first channel alone would be silent.
    constexpr int rate = 16000;
    const auto tone = test::sineSamples(rate * 3, rate, 1, 0.5);
    std::vector<std::int16_t> stereo(tone.size() * 2, 0);
    // Samples are interleaved left, right, so the odd positions are the right channel and the left
    // stays at zero.
    for (std::size_t i = 0; i < tone.size(); ++i) stereo[2 * i + 1] = tone[i];
    test::writeWav(dir / "right.wav", stereo, rate, 2);

    const fs::path out = dir / "right.m4a";
    AacFileEncoder::encode(dir / "right.wav", out);
    AudioFileReader reader(out);
    ASSERT_TRUE(reader.isOpen());
    // Room for 4 seconds of a 3 second tone, since AAC may add padding. The loop below appends
    // until a read returns 0, and resize() then drops the unused part.
    std::vector<float> samples(rate * 4);
    std::size_t total = 0;
    while (std::size_t got = reader.readFirstChannel(samples.data() + total, samples.size() - total)) total += got;
    samples.resize(total);
    EXPECT_GT(test::toneShare(samples, 440, rate), 0.9);
    // A 0.5 sine on one of two channels, mixed down: a 0.25 sine, whose RMS is 0.177.
    double power = 0;
    for (float s : samples) power += double(s) * s;
    const double rms = std::sqrt(power / double(samples.size()));
    // The limits separate the possible mistakes: the left channel alone would give 0, and adding
    // the channels without halving would give 0.5 / √2, about 0.354.
    EXPECT_GT(rms, 0.14) << "the right channel's voice is in the copy";
    EXPECT_LT(rms, 0.22) << "mixed down, not added up";
}

TEST_F(AudioArchiveEncoderTest, FallsBackToTheSourceAndLeavesNothingBehind) {
    test::writeFile(dir / "notes.wav", std::string(4096, 'x'));
    test::writeFile(dir / "empty.wav", "");
    test::writeWav(dir / "silent.wav", {}, 16000, 1);
    // An AIFF whose header promises six seconds that are not all there: a copy
    // of what is left would be archived in place of the recording.
    test::writeToneWithFfmpeg(dir / "cut.aiff", 16000, 1, 6.0, "-c:a pcm_s16be -f aiff");
    fs::resize_file(dir / "cut.aiff", fs::file_size(dir / "cut.aiff") / 2);
    // Four ways to fail: bytes that are not audio, an empty file, a valid header without samples,
    // and a file shorter than its header says.
    for (const char* name : {"notes.wav", "empty.wav", "silent.wav", "cut.aiff"}) {
        SCOPED_TRACE(name);
        const auto copy = AudioArchiveEncoder::prepareCopy(dir / name, scratch());
        EXPECT_EQ(copy.file, dir / name);
        EXPECT_FALSE(copy.compressed);
        EXPECT_TRUE(copy.fellBack);
        EXPECT_EQ(filesIn(scratch()), 0u);
    }
    // Called directly, the encoder reports the short file by throwing, where prepareCopy() answers
    // with the source.
    EXPECT_THROW(AacFileEncoder::encode(dir / "cut.aiff", dir / "cut.m4a"), Error)
        << "the transcription route's copy is held to the same rule";
}

// Mended: a quit used to leave the copy being encoded to its end, and then archived the file as it was.
TEST_F(AudioArchiveEncoderTest, AQuitEndsTheCopyOfALongRecordingAndLeavesNothingBehind) {
    // Ten minutes of audio, about 58 MB, keep the encoder busy long enough for the quit to arrive
    // during the work.
    test::writeToneWithFfmpeg(dir / "meeting.wav", 48000, 1, 600.0, "-c:a pcm_s16le");
    test::ManualMain main;
    const auto outcome = test::quitDuringWork([&] { AudioArchiveEncoder::prepareCopy(dir / "meeting.wav", scratch()); });
    // If the copy had finished before the quit, the checks below would prove nothing, so the test
    // stops here.
    ASSERT_TRUE(outcome.quitWhileWorking) << "the recording was copied before the quit";
    EXPECT_TRUE(outcome.stopped) << outcome.failure;
    EXPECT_LT(outcome.afterQuit, std::chrono::seconds(5));
    EXPECT_EQ(filesIn(scratch()), 0u);
}

TEST_F(AudioArchiveEncoderTest, LeavesCompressedKindsAsRecorded) {
    test::writeToneWithFfmpeg(dir / "talk.m4a", 16000, 1, 1.0, "-c:a aac");
    // This is not real audio, yet fellBack stays false: the ending alone decides, and no
    // compression is tried.
    test::writeFile(dir / "talk.mp3", "whatever");
    test::writeFile(dir / "talk", "whatever");
    for (const char* name : {"talk.m4a", "talk.mp3", "talk"}) {
        SCOPED_TRACE(name);
        const auto copy = AudioArchiveEncoder::prepareCopy(dir / name, scratch());
        EXPECT_EQ(copy.file, dir / name);
        EXPECT_FALSE(copy.compressed);
        EXPECT_FALSE(copy.fellBack);
    }
    EXPECT_EQ(filesIn(scratch()), 0u);
}

TEST_F(AudioArchiveEncoderTest, KindsAndNames) {
    for (const char* name : {"a.wav", "a.WAV", "a.wave", "a.aif", "a.Aiff", "a.caf"})
        EXPECT_TRUE(AudioArchiveEncoder::isUncompressed(name)) << name;
    // Just the last ending counts, so "a.wav.txt" is not taken for a WAV file.
    for (const char* name : {"a.m4a", "a.mp3", "a", "a.wav.txt"})
        EXPECT_FALSE(AudioArchiveEncoder::isUncompressed(name)) << name;

    test::writeToneWithFfmpeg(dir / "aac.m4a", 16000, 1, 0.5, "-c:a aac");
    // An MPEG-4 file has "ftyp" at bytes 4 to 7, so 8 bytes are the least that can be recognized;
    // the next file stops one byte short.
    test::writeFile(dir / "short", "1234ftyp");
    test::writeFile(dir / "shorter", "1234fty");
    test::writeFile(dir / "riff", "RIFF....WAVEfmt ");
    EXPECT_TRUE(AudioArchiveEncoder::isMPEG4(dir / "aac.m4a"));
    EXPECT_TRUE(AudioArchiveEncoder::isMPEG4(dir / "short"));
    EXPECT_FALSE(AudioArchiveEncoder::isMPEG4(dir / "shorter"));
    EXPECT_FALSE(AudioArchiveEncoder::isMPEG4(dir / "riff"));
    EXPECT_FALSE(AudioArchiveEncoder::isMPEG4(dir / "missing"));

    const fs::path mp4 = dir / "aac.m4a";
    // The first path supplies the name and the second the contents to inspect. An MPEG-4 file gets
    // ".m4a" unless its name already ends in .mp4 or .m4a, and other contents keep their name.
    EXPECT_EQ(AudioArchiveEncoder::m4aNamedURL("/x/talk.wav", mp4), fs::path("/x/talk.m4a"));
    EXPECT_EQ(AudioArchiveEncoder::m4aNamedURL("/x/talk.MP4", mp4), fs::path("/x/talk.MP4"));
    EXPECT_EQ(AudioArchiveEncoder::m4aNamedURL("/x/talk.m4a", mp4), fs::path("/x/talk.m4a"));
    EXPECT_EQ(AudioArchiveEncoder::m4aNamedURL("/x/talk.wav", dir / "riff"), fs::path("/x/talk.wav"));
}

} // namespace
} // namespace nembit
