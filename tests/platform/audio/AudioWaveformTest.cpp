/*
 * Checks how measureWaveform() turns an audio file into a given number of levels. The expected
 * values fix the scale: the loudest sample of a stretch times 2.5, held between a floor of 0.12
 * and a ceiling of 1. The tests also settle which channel counts, where frames go when there are
 * more buckets than frames, and when no levels come back: for unusable files, for a bucket count
 * below one, and after a quit during the measuring.
 */
#include "platform/audio/AudioWaveform.h"

#include "support/AudioFixtures.h"
#include "support/QuitDuringWork.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nembit {
namespace {

using test::TempDir;
using ::testing::Each;
using ::testing::FloatEq;

// A level of 1.0 stands for 32767, and the cast drops the fraction: 0.5 gives 16383.
std::vector<std::int16_t> constant(std::size_t count, double level) {
    return std::vector<std::int16_t>(count, static_cast<std::int16_t>(level * 32767));
}

TEST(MeasureWaveform, PeaksPerStretchScaledAndClamped) {
    TempDir dir;
    // 36 stretches of 100 frames: silent, then 0.2 (0.5 after scaling), then 0.6 (saturates).
    std::vector<std::int16_t> samples;
    for (int bucket = 0; bucket < 36; ++bucket) {
        const double level = bucket < 12 ? 0.0 : bucket < 24 ? 0.2 : 0.6;
        auto stretch = constant(100, 0);
        // One sample in each hundred carries the level, so an average over the stretch would come
        // out far too low; only the peak gives the expected value.
        stretch[50] = static_cast<std::int16_t>(-level * 32767); // the loudest sample may be negative
        samples.insert(samples.end(), stretch.begin(), stretch.end());
    }
    test::writeWav(dir / "steps.wav", samples, 16000, 1);

    const auto levels = measureWaveform(dir / "steps.wav", 36);
    ASSERT_TRUE(levels.has_value());
    ASSERT_EQ(levels->size(), 36u);
    for (int bucket = 0; bucket < 36; ++bucket) {
        // Silence is raised to the floor, 0.2 * 2.5 gives 0.5, and 0.6 * 2.5 = 1.5 is cut to 1.
        const float expected = bucket < 12 ? 0.12f : bucket < 24 ? 0.5f : 1.0f;
        EXPECT_NEAR((*levels)[bucket], expected, 1e-3) << "bucket " << bucket;
    }
}

TEST(MeasureWaveform, EdgeFiles) {
    TempDir dir;
    test::writeWav(dir / "one-frame.wav", {static_cast<std::int16_t>(0.3 * 32767)}, 16000, 1);
    auto oneFrame = measureWaveform(dir / "one-frame.wav", 36);
    ASSERT_TRUE(oneFrame.has_value());
    ASSERT_EQ(oneFrame->size(), 36u);
    // 0.3 * 2.5 = 0.75 in the first bucket; the other 35 receive no frame and stay at the floor.
    EXPECT_NEAR((*oneFrame)[0], 0.75f, 1e-3);
    EXPECT_THAT(std::vector<float>(oneFrame->begin() + 1, oneFrame->end()), Each(FloatEq(0.12f)));

    test::writeWav(dir / "silent.wav", constant(48000, 0), 16000, 1);
    EXPECT_THAT(measureWaveform(dir / "silent.wav", 36).value(), Each(FloatEq(0.12f)));

    // Only the first channel counts: a loud right channel over a silent left one stays flat.
    std::vector<std::int16_t> stereo;
    for (int i = 0; i < 1000; ++i) stereo.insert(stereo.end(), {0, 30000});
    test::writeWav(dir / "right-only.wav", stereo, 16000, 2);
    EXPECT_THAT(measureWaveform(dir / "right-only.wav", 36).value(), Each(FloatEq(0.12f)));

    // More buckets than frames: each frame still lands in its own bucket.
    test::writeWav(dir / "short.wav", constant(4, 0.5), 16000, 1);
    const auto sparse = measureWaveform(dir / "short.wav", 8).value();
    // Frame i starts at bucket i * 8 / 4, so the four frames land in 0, 2, 4 and 6. Each reads 0.5
    // * 2.5 = 1.25, cut to 1, and the buckets between them keep the floor.
    EXPECT_THAT(sparse, ::testing::ElementsAre(1.0f, 0.12f, 1.0f, 0.12f, 1.0f, 0.12f, 1.0f, 0.12f));
}

TEST(MeasureWaveform, GivesNothingRatherThanFailing) {
    TempDir dir;
    test::writeWav(dir / "tone.wav", test::sineSamples(1600, 16000, 1, 0.5), 16000, 1);
    test::writeWav(dir / "empty.wav", {}, 16000, 1);
    std::string interrupted = test::wavBytes(test::sineSamples(1600, 16000, 1, 0.5), 16000, 1);
    // Zeroes the declared data size at byte 40. The 1600 samples are still there, but the file
    // counts as having no frames and so gives no levels.
    interrupted.replace(40, 4, std::string(4, '\0'));
    test::writeFile(dir / "interrupted.wav", interrupted);
    test::writeFile(dir / "notes.txt", "not audio");

    // The file itself is measurable, so these two refusals come from the bucket count alone.
    EXPECT_FALSE(measureWaveform(dir / "tone.wav", 0).has_value());
    EXPECT_FALSE(measureWaveform(dir / "tone.wav", -3).has_value());
    for (const char* name : {"empty.wav", "interrupted.wav", "notes.txt", "missing.wav"})
        EXPECT_FALSE(measureWaveform(dir / name, 36).has_value()) << name;
}

TEST(MeasureWaveform, CompressedFilesAreMeasuredFromTheirDecodedSamples) {
    TempDir dir;
    for (const auto& [name, codec] : {std::pair{"tone.m4a", "-c:a aac"}, std::pair{"tone.mp3", "-c:a libmp3lame"},
                                      std::pair{"tone.flac", "-c:a flac"}, std::pair{"tone.ogg", "-c:a libvorbis"}}) {
        test::writeToneWithFfmpeg(dir / name, 44100, 2, 3.0, codec, 0.2);
        const auto levels = measureWaveform(dir / name, 36);
        ASSERT_TRUE(levels.has_value()) << name;
        ASSERT_EQ(levels->size(), 36u) << name;
        // A tone peaking at 0.2 reads 0.5 once scaled, in every stretch but the padded ends.
        for (std::size_t i = 1; i + 1 < levels->size(); ++i) EXPECT_NEAR((*levels)[i], 0.5f, 0.05f) << name << i;
    }
}

// Mended: the overview of a long recording, measured as its notes are written, went on to the end after a quit.
TEST(MeasureWaveform, AQuitEndsTheMeasureOfALongRecording) {
    TempDir dir;
    // Half an hour at 16000 frames a second is 28.8 million samples, meant to keep the measuring
    // busy well past the 100 milliseconds given below.
    test::writeWav(dir / "meeting.wav", test::sineSamples(std::size_t(16000) * 1800, 16000, 1, 0.3), 16000, 1);
    test::ManualMain main;
    std::optional<std::vector<float>> levels;
    const auto outcome = test::quitDuringWork([&] { levels = measureWaveform(dir / "meeting.wav", 400); },
                                              std::chrono::milliseconds(100));
    // Asserted first, because the checks after it prove nothing if the measuring had already
    // finished.
    ASSERT_TRUE(outcome.quitWhileWorking) << "the recording was measured before the quit";
    EXPECT_FALSE(levels.has_value());
    EXPECT_LT(outcome.afterQuit, std::chrono::seconds(5));
}

} // namespace
} // namespace nembit
