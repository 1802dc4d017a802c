#pragma once

#include <filesystem>
#include <stop_token>
#include <string_view>

namespace nembit {

// The compressed copy of a recording's audio that goes to the archive: AAC at
// 32 kbit/s, one channel, in an MPEG-4 file. Files already compressed go as
// they are, and a copy that cannot be made whole falls back to the file itself,
// so a failed encode never stops a backup. Stateless; any thread.
namespace AudioArchiveEncoder {

inline constexpr int bitRate = 32000;
inline constexpr std::string_view fileExtension = "m4a";
inline constexpr std::string_view temporaryPrefix = "nembit-archive-";

// What prepareCopy hands the caller. Only the compressed form names a new
// file, which the caller owns and removes; the source is never touched.
struct Copy {
    std::filesystem::path file;
    bool compressed = false;
    bool fellBack = false;
};

// The copy to archive: a new private file in `temporaryFolder` (made 0700 when
// missing) when the source is uncompressed and encodes whole, else the source.
// Throws only MainLoopStopped, when `stop` is requested or the app quits
// meanwhile, leaving no copy behind.
Copy prepareCopy(const std::filesystem::path& source, const std::filesystem::path& temporaryFolder,
                 std::stop_token stop = {});
// Throws nembit::Error when the source holds no audio, cannot be read to its
// end, or does not convert; MainLoopStopped once stopped.
void encode(const std::filesystem::path& source, const std::filesystem::path& destination, std::stop_token stop = {});
// ".wav", ".wave", ".aif", ".aiff" and ".caf", in any case.
bool isUncompressed(const std::filesystem::path& file);
// Bytes 4-7 of the file read "ftyp".
bool isMPEG4(const std::filesystem::path& file);
// `name` with its extension made ".m4a" when `content` is MPEG-4 and the name
// does not already end in ".m4a" or ".mp4"; otherwise `name` unchanged.
std::filesystem::path m4aNamedURL(const std::filesystem::path& name, const std::filesystem::path& content);

} // namespace AudioArchiveEncoder

} // namespace nembit
