/*
 * Checks the audio reader on files encoded by ffmpeg or written byte by byte. The parameterised
 * test compares what probe() reports with what was encoded, then drains the first channel through
 * a reader, so the header's facts and the decoded samples are checked on the same file. The other
 * tests cover input that must be refused, a file name that looks like a protocol, and WAV headers
 * whose declared size disagrees with the bytes present.
 */
#include "platform/audio/AudioFileReader.h"

#include "support/AudioFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nembit {
namespace {

using test::TempDir;

struct EncodedCase {
    const char* file;
    const char* codecArgs;
    int sampleRate;
    int channels;
    const char* formatID;
};

// GoogleTest finds this by argument-dependent lookup and prints the file name instead of the
// struct's raw bytes.
void PrintTo(const EncodedCase& c, std::ostream* os) { *os << c.file; }

class AudioFileReaderFormats : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(AudioFileReaderFormats, ReportsRateChannelsFormatAndLength) {
    const auto& c = GetParam();
    TempDir dir;
    const auto path = dir / c.file;
    test::writeToneWithFfmpeg(path, c.sampleRate, c.channels, 2.0, c.codecArgs);

    const auto info = AudioFileReader::probe(path);
    ASSERT_TRUE(info.has_value()) << c.file;
    EXPECT_EQ(info->sampleRate, c.sampleRate);
    EXPECT_EQ(info->channelCount, c.channels);
    // The cast turns the pointer back into the five-char array that fourCharCode() is given, four
    // characters and the terminator. It holds only while every formatID in the table is exactly
    // four characters long, hence the trailing space in "aac ".
    EXPECT_EQ(info->formatID, fourCharCode(*reinterpret_cast<const char(*)[5]>(c.formatID)));
    // Lossy encoders pad the start and end a little.
    EXPECT_NEAR(double(info->frameCount) / c.sampleRate, 2.0, 0.06) << c.file;

    AudioFileReader reader(path);
    ASSERT_TRUE(reader.isOpen());
    std::vector<float> block(4096);
    std::int64_t decoded = 0;
    float peak = 0;
    // A return of zero ends the loop. Adding n rather than the block's size keeps the count right
    // when a read comes back short.
    while (const auto n = reader.readFirstChannel(block.data(), block.size())) {
        decoded += std::int64_t(n);
        for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(block[i]));
    }
    // Only one channel is read, so decoded counts frames and the division gives seconds for stereo
    // too: 88200 / 44100 = 2.0.
    EXPECT_NEAR(double(decoded) / c.sampleRate, 2.0, 0.06) << c.file;
    EXPECT_NEAR(peak, 0.5, 0.05) << c.file;
}

INSTANTIATE_TEST_SUITE_P(Files, AudioFileReaderFormats,
                         ::testing::Values(EncodedCase{"tone.wav", "-c:a pcm_s16le", 44100, 1, "lpcm"},
                                           EncodedCase{"tone24.wav", "-c:a pcm_s24le", 16000, 2, "lpcm"},
                                           EncodedCase{"tone.m4a", "-c:a aac", 48000, 2, "aac "},
                                           EncodedCase{"tone.mp3", "-c:a libmp3lame", 44100, 1, ".mp3"},
                                           EncodedCase{"tone.flac", "-c:a flac", 22050, 1, "flac"},
                                           EncodedCase{"tone.ogg", "-c:a libvorbis", 44100, 2, "vorb"},
                                           EncodedCase{"tone.opus", "-c:a libopus", 48000, 1, "opus"},
                                           EncodedCase{"tone.caf", "-c:a pcm_alaw", 8000, 1, "alaw"}),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so tone.wav becomes tone_wav.
                             std::string name = info.param.file;
                             for (auto& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

TEST(AudioFileReader, RefusesWhatIsNotALocalAudioFile) {
    TempDir dir;
    // The two lists below name this file. It exists and is valid audio, so a reader that followed
    // them would find something to play and fail the test.
    test::writeWav(dir / "other.wav", test::sineSamples(16000, 16000, 1, 0.5), 16000, 1);
    const struct {
        const char* name;
        // A std::string, because riff-only.wav contains zero bytes; the explicit length of 12
        // keeps its constructor from stopping at the first one.
        std::string bytes;
    } cases[] = {
        {"notes.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n"},
        {"empty.wav", ""},
        {"text.mp3", "just some words, not audio at all\n"},
        {"riff-only.wav", std::string("RIFF\x04\0\0\0WAVE", 12)},
        // Playlists and concatenation lists would make the demuxer open other files.
        {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1,\nother.wav\n#EXT-X-ENDLIST\n"},
        {"list.ffconcat", "ffconcat version 1.0\nfile other.wav\n"},
    };
    for (const auto& c : cases) {
        test::writeFile(dir / c.name, c.bytes);
        EXPECT_FALSE(AudioFileReader::probe(dir / c.name).has_value()) << c.name;
    }
    EXPECT_FALSE(AudioFileReader::probe(dir / "missing.wav").has_value());
    EXPECT_FALSE(AudioFileReader::probe(dir.path()).has_value());

    AudioFileReader closed(dir / "notes.pdf");
    float sample = 0;
    // Reading from a reader that could not open its file is allowed and gives 0, the same answer
    // as at the end of the audio.
    EXPECT_EQ(closed.readFirstChannel(&sample, 1), 0u);
}

TEST(AudioFileReader, NameWithColonIsReadAsAFileNotAProtocol) {
    TempDir dir;
    const auto path = dir / "pipe:0.wav";
    test::writeWav(path, test::sineSamples(800, 16000, 1, 0.5), 16000, 1);
    const auto info = AudioFileReader::probe(path);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->frameCount, 800);
}

// A WAV header left unfinished by a crash: the samples are there, the sizes are not.
TEST(AudioFileReader, WavLengthFollowsTheDeclaredDataSize) {
    TempDir dir;
    std::string bytes = test::wavBytes(test::sineSamples(16000, 16000, 1, 0.5), 16000, 1);
    const struct {
        const char* name;
        std::uint32_t declared;
        std::int64_t frames;
    } cases[] = {
        {"interrupted.wav", 0, 0},
        {"partial.wav", 8000, 4000},
        {"overlong.wav", 64000, 16000},  // capped at the bytes present
        {"streaming.wav", 0xFFFFFFFF, 16000},
    };
    for (const auto& c : cases) {
        std::string b = bytes;
        // Overwrites the little-endian data size at byte 40, so 8000 is stored as 40 1F 00 00. At
        // two bytes per mono frame that declares 4000 frames, while 64000 exceeds the 32000 bytes
        // present and still gives 16000.
        for (int i = 0; i < 4; ++i) b[40 + i] = static_cast<char>((c.declared >> (8 * i)) & 0xFF);
        test::writeFile(dir / c.name, b);
        const auto info = AudioFileReader::probe(dir / c.name);
        ASSERT_TRUE(info.has_value()) << c.name;
        EXPECT_EQ(info->frameCount, c.frames) << c.name;
    }
}

} // namespace
} // namespace nembit
