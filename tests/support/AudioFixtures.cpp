#include "support/AudioFixtures.h"

#include "support/TempDir.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace nembit::test {

namespace {

void putLE(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::string wavBytes(const std::vector<std::int16_t>& samples, int sampleRate, int channels) {
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    putLE(out, 36 + dataSize, 4);
    out += "WAVEfmt ";
    putLE(out, 16, 4);
    putLE(out, 1, 2); // PCM
    putLE(out, static_cast<std::uint32_t>(channels), 2);
    putLE(out, static_cast<std::uint32_t>(sampleRate), 4);
    putLE(out, static_cast<std::uint32_t>(sampleRate * channels * 2), 4);
    putLE(out, static_cast<std::uint32_t>(channels * 2), 2);
    putLE(out, 16, 2);
    out += "data";
    putLE(out, dataSize, 4);
    for (auto s : samples) putLE(out, static_cast<std::uint16_t>(s), 2);
    return out;
}

void writeWav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples, int sampleRate,
              int channels) {
    writeFile(path, wavBytes(samples, sampleRate, channels));
}

std::vector<std::int16_t> sineSamples(std::size_t frames, int sampleRate, int channels, double amplitude) {
    std::vector<std::int16_t> out;
    out.reserve(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * M_PI * 440.0 * double(i) / sampleRate);
        for (int c = 0; c < channels; ++c) out.push_back(static_cast<std::int16_t>(std::lround(v * 32767)));
    }
    return out;
}

void writeToneWithFfmpeg(const std::filesystem::path& path, int sampleRate, int channels, double seconds,
                         const std::string& codecArgs, double amplitude) {
    std::filesystem::create_directories(path.parent_path());
    const std::string channel = std::to_string(amplitude) + "*sin(2*PI*440*t)";
    std::string expressions = channel;
    for (int c = 1; c < channels; ++c) expressions += "|" + channel;
    const std::string source = "aevalsrc=exprs=" + expressions + ":s=" + std::to_string(sampleRate) +
                               ":d=" + std::to_string(seconds);
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " + quoted(source) +
                                " " + codecArgs + " " + quoted(path.string());
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not write " + path.string());
}

} // namespace nembit::test
