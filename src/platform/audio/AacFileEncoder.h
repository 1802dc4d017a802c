#pragma once

#include <filesystem>
#include <stop_token>

namespace nembit {

// Writes a file's audio as AAC in an MPEG-4 file (".m4a"): every channel mixed
// into one, the source's sample rate capped at 48 kHz, 32 kbit/s. The
// destination is truncated and written in place, so a file made private
// beforehand stays private. Throws nembit::Error when the source has no audio
// frames or no sample rate, when reading stops on an error, when the copy
// comes out shorter than the source by more than one AAC frame, or when the
// conversion fails; nothing usable is left then. Throws MainLoopStopped, leaving
// nothing usable either, once `stop` is requested or the app quits: it looks
// between pieces of about a second of audio.
namespace AacFileEncoder {

inline constexpr int kBitRate = 32000;
inline constexpr int kMaxSampleRate = 48000;

void encode(const std::filesystem::path& source, const std::filesystem::path& destination, std::stop_token stop = {});

} // namespace AacFileEncoder

} // namespace nembit
