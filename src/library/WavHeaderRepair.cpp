#include "library/WavHeaderRepair.h"

#include "platform/audio/AudioFileReader.h"
#include "platform/audio/WavChunks.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace nembit {

namespace {

bool writeLE32(int fd, std::uint64_t offset, std::uint32_t value) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return ::pwrite(fd, bytes, sizeof bytes, static_cast<off_t>(offset)) == static_cast<ssize_t>(sizeof bytes);
}

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace

bool repairWavHeader(const std::filesystem::path& file) {
    if (AudioFileReader::opensWithFrames(file)) return true;

    // Non-blocking so that a FIFO in place of the file can't hang start-up.
    FileHandle handle(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK));
    if (handle.fd() < 0) return false;
    struct stat status {};
    if (::fstat(handle.fd(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const off_t end = ::lseek(handle.fd(), 0, SEEK_END);
    if (end < 45) return false;

    const auto chunk = findWavDataChunk(handle.fd());
    if (!chunk) return false;

    if (chunk->availableBytes() > chunk->declaredSize) {
        // RIFF sizes are 32-bit: past 4 GiB, describe as much as fits (an even
        // count, so 16-bit samples stay whole) instead of wrapping around.
        constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
        const std::uint64_t roomForData = (kMax - (chunk->headerOffset)) & ~std::uint64_t(1);
        const std::uint64_t dataSize = std::min(chunk->availableBytes(), roomForData);
        if (dataSize > chunk->declaredSize) {
            const std::uint64_t riffSize = chunk->headerOffset + dataSize; // file length minus 8 when it fits
            if (!writeLE32(handle.fd(), chunk->headerOffset + 4, static_cast<std::uint32_t>(dataSize)) ||
                !writeLE32(handle.fd(), 4, static_cast<std::uint32_t>(riffSize)))
                return false;
            ::fsync(handle.fd()); // a failed flush leaves the written sizes to the page cache
        }
    }
    return AudioFileReader::opensWithFrames(file);
}

} // namespace nembit
