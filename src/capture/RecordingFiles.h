#pragma once

#include "base/Date.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace nembit {

class WavFileWriter;

// Names and creation of the live sources' WAV files in the Recordings folder.
namespace RecordingFiles {

// The local date and time of `date` through a strftime pattern.
std::string localTimeStamp(Date date, const char* pattern);
// "Nembit_Live_20250314_091502_1F0C3A9B.wav"
std::string liveMicFileName(Date date);
// "nembit-20250314-091502.wav"; later attempts add "-2", "-3"...
std::string systemAudioFileName(Date date, int attempt);

// Creates the folder (with its parents, private) and a new file in it named by
// `nameForAttempt(1)`, or a later attempt when that name is taken: a new
// recording never replaces an earlier one. Throws Error with the system's
// description.
std::unique_ptr<WavFileWriter> create(const std::filesystem::path& folder,
                                      const std::function<std::string(int attempt)>& nameForAttempt);

} // namespace RecordingFiles
} // namespace nembit
