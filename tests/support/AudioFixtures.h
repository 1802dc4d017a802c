#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

// A pure tone, interleaved over `channels` (the same on every channel).
std::vector<float> sineWave(double frequency, double sampleRate, std::size_t frames, int channels = 1,
                            float amplitude = 0.5f);

// The relative strength of `frequency` in `samples` (Goertzel power over the
// total power, 0...1, over tenth-of-a-second blocks); a clean tone at that
// frequency gives close to 1.
double toneShare(const std::vector<float>& samples, double frequency, double sampleRate);

// The times (seconds from the start) at which bursts of `frequency` begin in
// `samples`, to within a hundredth of a second: a burst counts once it has
// followed a tenth of a second without that tone.
std::vector<double> toneOnsets(const std::vector<float>& samples, double frequency, double sampleRate);

// A PCM WAV file as read back: its format fields and its samples as float.
struct WavContents {
    std::uint16_t format = 0;
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t riffSize = 0;
    std::uint32_t dataSize = 0;
    std::vector<float> samples;
};
// Nothing when the file is missing or not a well-formed 16-bit PCM WAV.
std::optional<WavContents> readWav(const std::filesystem::path& path);

} // namespace nembit::test
