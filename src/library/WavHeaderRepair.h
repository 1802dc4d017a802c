#pragma once

#include <filesystem>

namespace nembit {

// Finishes the header of a WAV file that a crash left unfinished: when the
// "data" chunk declares fewer bytes than follow it, its size and the RIFF size
// are set from the file's length. Only those two 4-byte fields are ever
// written; audio data is never read, moved or cut. A file past 4 GiB gets the
// largest sizes a RIFF header can hold rather than sizes that wrap around.
// Answers whether the file, after any repair, opens as audio with at least
// one frame. Files that already do are not opened for writing. The caller
// checks that the path is one it may change.
bool repairWavHeader(const std::filesystem::path& file);

} // namespace nembit
