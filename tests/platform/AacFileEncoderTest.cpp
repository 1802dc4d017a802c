/*
 * Encodes generated WAV tones to AAC and reads the results back, checking format, channel count,
 * rate, length, tone and file size. Input without audio must make the encoder throw.
 */
#include "platform/audio/AacFileEncoder.h"

#include "base/Error.h"
#include "platform/audio/AudioFileReader.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace nembit {
namespace {

namespace fs = std::filesystem;

TEST(AacFileEncoder, WritesMonoAacAtTheSourceRateCappedAt48k) {
    test::TempDir dir;
    struct Case {
        int rate, channels;
        double expectedRate;
    };
    // Stereo sources must also come out as one channel, and 96000 Hz is the case that reaches the
    // cap.
    for (const auto& c : std::initializer_list<Case>{{16000, 1, 16000}, {44100, 2, 44100}, {96000, 2, 48000}}) {
        SCOPED_TRACE(c.rate);
        const fs::path source = dir / ("tone-" + std::to_string(c.rate) + ".wav");
        test::writeWav(source, test::sineSamples(static_cast<std::size_t>(c.rate) * 3, c.rate, c.channels, 0.5),
                       c.rate, c.channels);
        const fs::path destination = dir / ("tone-" + std::to_string(c.rate) + ".m4a");
        // The destination already exists, so encoding has to replace it.
        test::writeFile(destination, "left over from before");
        AacFileEncoder::encode(source, destination);
        AudioFileReader reader(destination);
        ASSERT_TRUE(reader.isOpen());
        EXPECT_EQ(reader.info().formatID, fourCharCode("aac "));
        EXPECT_EQ(reader.info().channelCount, 1);
        EXPECT_DOUBLE_EQ(reader.info().sampleRate, c.expectedRate);
        // Room for four seconds where three are expected, so output that runs too long shows in
        // the count and is not cut off by the buffer.
        std::vector<float> samples(static_cast<std::size_t>(c.expectedRate) * 4);
        std::size_t total = 0;
        while (std::size_t got = reader.readFirstChannel(samples.data() + total, samples.size() - total)) total += got;
        // The tolerance leaves room for the padding AAC adds by coding in whole frames.
        EXPECT_NEAR(double(total) / c.expectedRate, 3.0, 0.1);
        samples.resize(total);
        EXPECT_GT(test::toneShare(samples, 440, c.expectedRate), 0.9) << "the tone survives the conversion";
        // About 32 kbit/s: three seconds take roughly 12 kB.
        EXPECT_LT(fs::file_size(destination), 20000u);
    }
}

TEST(AacFileEncoder, RefusesWhatHoldsNoAudio) {
    test::TempDir dir;
    test::writeFile(dir / "text.wav", "not audio");
    EXPECT_THROW(AacFileEncoder::encode(dir / "text.wav", dir / "a.m4a"), Error);
    // A WAV file with no samples, unlike the text above, which is no WAV at all.
    test::writeWav(dir / "empty.wav", {}, 16000, 1);
    EXPECT_THROW(AacFileEncoder::encode(dir / "empty.wav", dir / "b.m4a"), Error);
}

} // namespace
} // namespace nembit
