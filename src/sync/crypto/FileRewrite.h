#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace nembit {

// Fills `out` with the next `count` bytes of a source, fewer only at its end
// and none once it is exhausted. Failures are thrown and passed on.
using ByteReader = std::function<void(std::string& out, std::size_t count)>;
// Appends a block to a destination; failures are thrown and passed on.
using ByteWriter = std::function<void(std::string_view block)>;
using ByteTransform = std::function<void(const ByteReader&, const ByteWriter&)>;

// Runs `transform` from the file at `source` into a new file at `destination`
// (replacing any file there, created 0600). The reader loops over short reads
// so that it returns the full count before the end of the file. When the
// transform fails, the destination is removed and the failure passed on.
// Throws nembit::Error naming the file when a file cannot be opened, read,
// removed or written.
void rewriteFileThroughHandles(const std::filesystem::path& source, const std::filesystem::path& destination,
                               const ByteTransform& transform);

} // namespace nembit
