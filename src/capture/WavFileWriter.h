#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace nembit {

// A RIFF WAVE file of 16 kHz mono 16-bit little-endian PCM that takes 32-bit
// float samples. The header's sizes are brought up to date by close() (and
// by the destructor), so a file is complete once closed. Writes go straight
// to the file through a fixed scratch buffer: no allocation per write.
class WavFileWriter {
public:
    static constexpr std::uint32_t kSampleRate = 16000;

    // Creates the file, for this user only; never replaces an existing one. Throws CaseError<int> with the
    // system's description and error number when it cannot be created.
    explicit WavFileWriter(const std::filesystem::path& path);
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Appends every sample, clipped to [-1, 1]. Returns false when the file
    // could not take them all; `lastError()` then tells why.
    bool write(std::span<const float> samples);
    // Finalises the header and closes the file; false when that failed.
    bool close();

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t framesWritten() const { return frames_; }
    const std::string& lastError() const { return lastError_; }
    // The system's error number of that failure.
    int lastErrorNumber() const { return lastErrorNumber_; }

private:
    void failWith(int err);
    bool writeAll(const void* data, std::size_t size);
    bool writeHeader(std::uint32_t dataBytes);

    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t frames_ = 0;
    std::string lastError_;
    int lastErrorNumber_ = 0;
};

} // namespace nembit
