/*
 * Finds the sample data of a WAVE file by hopping from one chunk header to the next. Reads are
 * made at explicit offsets, but measuring the length leaves the descriptor's own position at the
 * end of the file.
 */
#include "platform/audio/WavChunks.h"

#include <cstring>
#include <unistd.h>

namespace nembit {

namespace {

std::uint32_t littleEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

bool readExactly(int fd, void* out, std::size_t size, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t done = 0;
    while (done < size) {
        // pread may deliver less than was asked, so the loop carries on from there; end of file
        // counts as failure, like an error.
        const ssize_t n = ::pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::optional<WavDataChunk> findWavDataChunk(int fd) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    const auto length = static_cast<std::uint64_t>(end);

    unsigned char head[12];
    if (length < 12 || !readExactly(fd, head, sizeof head, 0)) return std::nullopt;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return std::nullopt;

    std::uint64_t offset = 12;
    while (offset + 8 <= length) {
        unsigned char chunk[8];
        if (!readExactly(fd, chunk, sizeof chunk, offset)) return std::nullopt;
        const std::uint32_t size = littleEndian32(chunk + 4);
        // Tested before the zero-size check, so a "data" chunk declaring 0 bytes is still
        // returned. The declared size is not compared with the file length here.
        if (std::memcmp(chunk, "data", 4) == 0) return WavDataChunk{offset, size, length};
        if (size == 0) return std::nullopt;
        // Odd-sized bodies are followed by a pad byte the size leaves out: a 5-byte chunk at
        // offset 12 puts the next header at 12 + 8 + 5 + 1 = 26.
        offset += 8 + std::uint64_t(size) + (size & 1u);
    }
    return std::nullopt;
}

} // namespace nembit
