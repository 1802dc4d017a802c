#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nembit::test {

// A 16-bit PCM RIFF/WAVE file from interleaved samples, with a plain 44-byte header.
std::string wavBytes(const std::vector<std::int16_t>& samples, int sampleRate, int channels);
void writeWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples, int sampleRate,
              int channels);

// `frames` frames of a 440 Hz sine at `amplitude` (0...1), the same on every channel.
std::vector<std::int16_t> sineSamples(std::size_t frames, int sampleRate, int channels, double amplitude);

// Runs the ffmpeg command line to make a fixture: a `seconds`-long 440 Hz
// tone peaking at `amplitude` on every channel, at the given rate, encoded by
// `codecArgs` ("-c:a aac"). Throws when ffmpeg fails.
void writeToneWithFfmpeg(const std::filesystem::path& path, int sampleRate, int channels, double seconds,
                         const std::string& codecArgs, double amplitude = 0.5);

} // namespace nembit::test
