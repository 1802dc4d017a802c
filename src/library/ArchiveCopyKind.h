#pragma once

namespace nembit {

// How a recording's audio was copied to the archive.
enum class ArchiveCopyKind {
    compressed,           // an .m4a copy
    asRecorded,           // the file unchanged
    uncompressedFallback, // the file unchanged because it would not compress
};

} // namespace nembit
