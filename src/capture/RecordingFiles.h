#pragma once

#include "base/Date.h"
#include "base/Error.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace nembit {

class WavFileWriter;

// Names and creation of the live sources' WAV files in the Recordings folder.
namespace RecordingFiles {

class DiskFullError : public Error {
public:
    DiskFullError();
};

// The local date and time of `date` through a strftime pattern.
std::string localTimeStamp(Date date, const char* pattern);
// "Nembit_Live_20250314_091502_1F0C3A9B.wav"
std::string liveMicFileName(Date date);
// "nembit-20250314-091502.wav"; later attempts add "-2", "-3"...
std::string systemAudioFileName(Date date, int attempt);

// What the screens say when the disk that holds the recordings is full, as the
// other full-disk sentences do: what happened, and what to free.
inline constexpr std::string_view diskFullAtStart =
    "The disk that holds your recordings is full, so the recording did not start. Free some space on that disk "
    "(empty the trash, or remove large files you no longer need), then record again.";
inline constexpr std::string_view diskFullWhileRecording =
    "The disk that holds your recordings is full, so the recording stopped there. What was recorded has been kept. "
    "Free some space on that disk (empty the trash, or remove large files you no longer need) before you record "
    "again.";
// Creates the folder (with its parents, private) and a new file in it named by
// `nameForAttempt(1)`, or a later attempt when that name is taken: a new
// recording never replaces an earlier one. Throws DiskFullError with
// `diskFullAtStart` on a full disk, else Error with the system's description.
std::unique_ptr<WavFileWriter> create(const std::filesystem::path& folder,
                                      const std::function<std::string(int attempt)>& nameForAttempt);

} // namespace RecordingFiles
} // namespace nembit
