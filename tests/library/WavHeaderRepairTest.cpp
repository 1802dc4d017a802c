#include "library/WavHeaderRepair.h"

#include "platform/audio/AudioFileReader.h"

#include "support/AudioFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace nembit {
namespace {

using test::TempDir;

std::uint32_t le32(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return v;
}

std::string withLE32(std::string bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A 16 kHz mono WAV whose chunks before "data" are given, with both sizes as a crash leaves them.
std::string interruptedWav(const std::string& chunksBeforeData, std::size_t frames, std::uint32_t declaredData) {
    const std::string plain = test::wavBytes(test::sineSamples(frames, 16000, 1, 0.5), 16000, 1);
    std::string bytes = plain.substr(0, 36) + chunksBeforeData + "data" + std::string(4, '\0') + plain.substr(44);
    bytes = withLE32(bytes, 4, 0);
    return withLE32(bytes, 36 + chunksBeforeData.size() + 4, declaredData);
}

std::string oddListChunk() {
    std::string chunk = "LIST";
    chunk += withLE32(std::string(4, '\0'), 0, 5);
    return chunk + "INFO!" + std::string(1, '\0'); // 5 bytes and the pad byte
}

TEST(RepairWavHeader, FinishesHeadersThatACrashLeftOpen) {
    const struct {
        const char* name;
        std::string chunks;
    } cases[] = {
        {"plain", ""},
        {"odd LIST chunk first", oddListChunk()},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto path = dir / "Nembit_Live_1.wav";
        const std::string before = interruptedWav(c.chunks, 1600, 0);
        test::writeFile(path, before);
        ASSERT_EQ(AudioFileReader::probe(path)->frameCount, 0) << c.name;

        EXPECT_TRUE(repairWavHeader(path)) << c.name;
        const std::string after = test::readFile(path);
        ASSERT_EQ(after.size(), before.size()) << c.name;
        const std::size_t dataHeader = 36 + c.chunks.size();
        EXPECT_EQ(le32(after, dataHeader + 4), 3200u) << c.name;
        EXPECT_EQ(le32(after, 4), after.size() - 8) << c.name;
        // Nothing but the two sizes changed.
        EXPECT_EQ(withLE32(withLE32(after, 4, 0), dataHeader + 4, 0), before) << c.name;
        EXPECT_EQ(AudioFileReader::probe(path)->frameCount, 1600) << c.name;
    }
}

TEST(RepairWavHeader, LeavesAloneWhatItCannotOrNeedNotMend) {
    TempDir dir;
    test::writeToneWithFfmpeg(dir / "playable.m4a", 16000, 1, 0.5, "-c:a aac");
    const struct {
        const char* name;
        std::string bytes; // empty: keep the file already there
        bool answer;
    } cases[] = {
        {"healthy.wav", test::wavBytes(test::sineSamples(800, 16000, 1, 0.5), 16000, 1), true},
        // Declares more than is present: it plays, so it is not rewritten.
        {"overlong.wav", withLE32(test::wavBytes(test::sineSamples(800, 16000, 1, 0.5), 16000, 1), 40, 9000), true},
        {"playable.m4a", "", true},
        {"tiny.wav", interruptedWav("", 0, 0), false},                     // 44 bytes
        {"not-riff.wav", "JUNK" + interruptedWav("", 800, 0).substr(4), false},
        {"zero-chunk.wav", interruptedWav(std::string("LIST") + std::string(4, '\0'), 800, 0), false},
        {"no-data.wav", interruptedWav("", 800, 0).replace(36, 4, "junk"), false},
    };
    for (const auto& c : cases) {
        const auto path = dir / c.name;
        if (!c.bytes.empty()) test::writeFile(path, c.bytes);
        const std::string before = test::readFile(path);
        EXPECT_EQ(repairWavHeader(path), c.answer) << c.name;
        EXPECT_EQ(test::readFile(path), before) << c.name;
    }
    EXPECT_FALSE(repairWavHeader(dir / "missing.wav"));
}

// Sizes past 4 GiB would wrap around in the 32-bit fields and describe a tiny
// file; the repair writes the largest sizes that fit instead.
TEST(RepairWavHeader, FilesPastFourGibibytesDoNotWrap) {
    TempDir dir;
    const auto path = dir / "Nembit_Live_long.wav";
    test::writeFile(path, interruptedWav("", 800, 0));
    const std::uint64_t length = (std::uint64_t(1) << 32) + 1000; // sparse: takes no disk space
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(length)), 0);

    EXPECT_TRUE(repairWavHeader(path));
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::string head(44, '\0');
    ASSERT_EQ(::pread(fd, head.data(), head.size(), 0), 44);
    ::close(fd);
    EXPECT_EQ(le32(head, 40), 0xFFFFFFFFu - 36 - 1); // even, so samples stay whole
    EXPECT_EQ(le32(head, 4), 0xFFFFFFFFu - 1);
    EXPECT_EQ(std::filesystem::file_size(path), length);
}

} // namespace
} // namespace nembit
