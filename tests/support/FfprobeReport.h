#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace nembit::test {

// The first audio stream of a file as the ffprobe command line reports it.
struct FfprobeReport {
    std::string codec;
    int channels = 0;
    int sampleRate = 0;
    double duration = 0;
    long bitRate = 0;
};

// Nothing when ffprobe finds no audio stream in the file.
std::optional<FfprobeReport> ffprobe(const std::filesystem::path& file);

} // namespace nembit::test
