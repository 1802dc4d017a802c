/*
 * Makes speech recordings by running flite and then sox through the shell, and reads samples back
 * by walking a WAV file's chunks until the first "data" one.
 */
#include "support/SpeechFixture.h"

#include "support/TempDir.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace nembit::test {

namespace {

// Closes the quotes around each single quote so the shell sees one literal word: it's becomes
// 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::uint32_t le32(const std::string& b, std::size_t at) {
    // Goes through unsigned char because a plain char of 0x80 or more may be negative and would
    // spill ones into the higher bytes.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

} // namespace

std::filesystem::path renderSpeech(const std::filesystem::path& folder, const std::string& text,
                                   const std::string& voice, const std::string& name) {
    std::filesystem::create_directories(folder);
    const auto raw = folder / (name + ".flite.wav");
    const auto out = folder / (name + ".wav");
    const std::string speak = "flite -voice " + quoted(voice) + " -t " + quoted(text) + " -o " + quoted(raw.string());
    const std::string resample = "sox " + quoted(raw.string()) + " -r 16000 -c 1 -b 16 " + quoted(out.string());
    // sox reads the file flite wrote, so it runs only when flite succeeded.
    if (std::system(speak.c_str()) != 0 || std::system(resample.c_str()) != 0) {
        throw std::runtime_error("could not render the speech fixture with flite and sox");
    }
    return out;
}

std::vector<std::int16_t> readWavSamples(const std::filesystem::path& path) {
    const std::string bytes = readFile(path);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        throw std::runtime_error("not a WAV file: " + path.string());
    }
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = le32(bytes, at + 4);
        if (bytes.compare(at, 4, "data") == 0) {
            // Held to the bytes really there: a chunk claiming 1000 with 501 left gives 250
            // samples, the odd byte dropped.
            const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            std::vector<std::int16_t> samples(n);
            std::memcpy(samples.data(), bytes.data() + at + 8, n * 2);
            return samples;
        }
        // RIFF pads odd chunks to an even length: one of 5 bytes at 12 puts the next at 26.
        at += 8 + size + (size & 1);
    }
    throw std::runtime_error("no data in WAV file: " + path.string());
}

} // namespace nembit::test
