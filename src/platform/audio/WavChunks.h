#pragma once

#include <cstdint>
#include <optional>

namespace nembit {

// Where the sample data of a RIFF/WAVE file starts and what its header claims.
struct WavDataChunk {
    std::uint64_t headerOffset = 0; // offset of the "data" chunk's 8-byte header
    std::uint32_t declaredSize = 0; // body size the header declares
    std::uint64_t fileLength = 0;

    // Sample bytes actually present after the chunk header.
    std::uint64_t availableBytes() const {
        return fileLength > headerOffset + 8 ? fileLength - (headerOffset + 8) : 0;
    }
};

// Walks the chunks of an open file (read only, headers only) to its "data"
// chunk. Nothing when the file is not RIFF/WAVE, a chunk before "data"
// declares 0 bytes (a header that was never finished), or no "data" chunk is
// met before the end.
std::optional<WavDataChunk> findWavDataChunk(int fd);

} // namespace nembit
