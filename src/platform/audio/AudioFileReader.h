#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace nembit {

// What an audio file holds, as its container and codec report it.
struct AudioFileInfo {
    double sampleRate = 0;
    int channelCount = 0;
    // Four-character code of the format, most significant byte first:
    // 'lpcm', 'aac ', '.mp3', 'flac', 'opus', ... (other codecs: the first four
    // letters of the decoder's name, padded with spaces).
    std::uint32_t formatID = 0;
    // Length in frames. For PCM in a RIFF/WAVE file this is what the header
    // declares (capped at the bytes present), so a file whose header was never
    // finished reports 0 frames even though its samples are there.
    std::int64_t frameCount = 0;

    friend bool operator==(const AudioFileInfo&, const AudioFileInfo&) = default;
};

// Reads a local audio file through FFmpeg. Only the local file is opened and
// only audio container formats are probed, so a crafted file can't make the
// demuxer fetch a URL or pull in other files.
class AudioFileReader {
public:
    explicit AudioFileReader(const std::filesystem::path& path);
    ~AudioFileReader();
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Sample rates outside these are no audio anyone recorded: such a file does not open.
    static constexpr double kLowestSampleRate = 1000;
    static constexpr double kHighestSampleRate = 768000;

    // Whether the file opened as audio with a decoder for its stream.
    bool isOpen() const;
    // Valid only when open.
    const AudioFileInfo& info() const;

    // Decodes up to `maxFrames` frames of the first channel as floats in
    // [-1, 1], continuing where the last call stopped. Gives 0 at the end, on
    // a read error, or when the file is not open.
    std::size_t readFirstChannel(float* out, std::size_t maxFrames);
    // The same with every channel's sample added into one.
    std::size_t readSummedChannels(float* out, std::size_t maxFrames);
    // Whether reading stopped on a read or decode error rather than at the
    // end of the file, so a caller can tell a cut-short read from the end.
    bool failed() const;
    // Decodes the rest of the file and counts its frames, whatever the header
    // claims; what a read error left unread is not counted.
    std::int64_t countRemainingFrames();

    // Opens, reports and closes: nothing when the file does not open as audio.
    static std::optional<AudioFileInfo> probe(const std::filesystem::path& path);
    // Whether the file opens as audio with at least one frame.
    static bool opensWithFrames(const std::filesystem::path& path);

private:
    std::size_t read(float* out, std::size_t maxFrames, bool summed);
    struct State;
    std::unique_ptr<State> state_;
};

// "lpcm" -> 0x6C70636D.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return std::uint32_t(static_cast<unsigned char>(code[0])) << 24 |
           std::uint32_t(static_cast<unsigned char>(code[1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(code[2])) << 8 | std::uint32_t(static_cast<unsigned char>(code[3]));
}

} // namespace nembit
