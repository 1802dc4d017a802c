/*
 * Makes test audio and measures what came out of the code under test. Tones are computed as
 * interleaved floats, turned into 16-bit samples and laid out as WAV bytes, or produced by the
 * ffmpeg command line when an encoded file is needed. In the other direction readWav() walks a
 * file's chunks back into floats, and toneShare() and toneOnsets() run a Goertzel filter over
 * short blocks to tell how much of a frequency is there and when it starts.
 */
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace nembit::test {

namespace {

// Lowest byte first, whatever the machine's own byte order: 0x1234 in 2 bytes is appended as 34
// 12.
void putLE(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Quotes a word for the shell. Nothing can be escaped inside single quotes, so each quote closes
// the string, adds an escaped one and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::string wavBytes(const std::vector<std::int16_t>& samples, int sampleRate, int channels) {
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out = "RIFF";
    // The RIFF size leaves out its own 8-byte chunk header: 4 bytes of "WAVE", 24 of the fmt chunk
    // and 8 of the data header make 36 before the samples.
    putLE(out, 36 + dataSize, 4);
    out += "WAVEfmt ";
    putLE(out, 16, 4);
    putLE(out, 1, 2); // PCM
    putLE(out, static_cast<std::uint32_t>(channels), 2);
    putLE(out, static_cast<std::uint32_t>(sampleRate), 4);
    // Bytes per second, then bytes per frame: 16000 Hz mono gives 32000 and 2.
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
    const auto wave = sineWave(440.0, sampleRate, frames, channels, static_cast<float>(amplitude));
    std::vector<std::int16_t> out;
    out.reserve(wave.size());
    // Scaling by 32767 keeps an amplitude of 1 within 16 bits at both ends; 32768 would overflow
    // at the positive peak.
    for (float v : wave) out.push_back(static_cast<std::int16_t>(std::lround(v * 32767)));
    return out;
}

void writeToneWithFfmpeg(const std::filesystem::path& path, int sampleRate, int channels, double seconds,
                         const std::string& codecArgs, double amplitude) {
    std::filesystem::create_directories(path.parent_path());
    const std::string channel = std::to_string(amplitude) + "*sin(2*PI*440*t)";
    // aevalsrc takes one expression per channel, separated by "|", so the same tone is repeated
    // for each.
    std::string expressions = channel;
    for (int c = 1; c < channels; ++c) expressions += "|" + channel;
    const std::string source = "aevalsrc=exprs=" + expressions + ":s=" + std::to_string(sampleRate) +
                               ":d=" + std::to_string(seconds);
    // The source and path are quoted, but codecArgs is not, so that the shell splits it into
    // separate options.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " + quoted(source) +
                                " " + codecArgs + " " + quoted(path.string());
    if (std::system(command.c_str()) != 0) throw std::runtime_error("ffmpeg could not write " + path.string());
}

std::vector<float> sineWave(double frequency, double sampleRate, std::size_t frames, int channels, float amplitude) {
    std::vector<float> out(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        // The phase is worked out afresh from the frame index, so no rounding error builds up over
        // a long tone.
        const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / sampleRate));
        for (int c = 0; c < channels; ++c) out[i * channels + c] = v;
    }
    return out;
}

namespace {
// Goertzel filter: one frequency's power from two running values, without a full transform.
// `total` receives the block's energy, which the caller uses as its weight; a silent block returns
// 0 instead of dividing by zero. For a 0.5 tone over 1600 samples power is 400 squared, 160000,
// total is 200, and 160000 / (200 * 800) gives 1.
double blockToneShare(const float* samples, std::size_t n, double frequency, double sampleRate, double& total) {
    const double w = 2 * std::numbers::pi * frequency / sampleRate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
        total += static_cast<double>(samples[i]) * samples[i];
    }
    if (total <= 0) return 0;
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // A sinusoid of amplitude A over N samples gives power (A N / 2)^2 and total A^2 N / 2.
    return power / (total * static_cast<double>(n) / 2.0);
}
} // namespace

double toneShare(const std::vector<float>& samples, double frequency, double sampleRate) {
    // Blocks of a tenth of a second, weighted by their energy, so that a gap
    // or a jump of phase between blocks does not hide the tone.
    const auto block = static_cast<std::size_t>(sampleRate / 10);
    double weighted = 0, energy = 0;
    // Only whole blocks are measured; a shorter tail is left out.
    for (std::size_t at = 0; at + block <= samples.size(); at += block) {
        double total = 0;
        const double share = blockToneShare(samples.data() + at, block, frequency, sampleRate, total);
        // Weighting by energy means silence does not lower the share, while a block of equal
        // energy without the tone halves it.
        weighted += share * total;
        energy += total;
    }
    return energy > 0 ? std::min(weighted / energy, 1.0) : 0;
}

std::vector<double> toneOnsets(const std::vector<float>& samples, double frequency, double sampleRate) {
    // Hundredth-of-a-second windows, each read as the tone's amplitude there.
    const auto window = static_cast<std::size_t>(sampleRate / 100);
    const double w = 2 * std::numbers::pi * frequency / sampleRate;
    const double coeff = 2 * std::cos(w);
    std::vector<double> onsets;
    // Starts as if a tenth of a second of quiet had passed, so a tone in the very first window
    // counts as an onset.
    int quietWindows = 10;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        double s1 = 0, s2 = 0;
        for (std::size_t i = at; i < at + window; ++i) {
            const double s = samples[i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // Undoes the power (A N / 2)^2 to get A: at 16000 Hz a window has 160 samples, and a power
        // of 1600 gives 2 * 40 / 160 = 0.5. The max keeps a tiny negative rounding result out of
        // the square root.
        const double amplitude = 2 * std::sqrt(std::max(s1 * s1 + s2 * s2 - coeff * s1 * s2, 0.0)) / window;
        if (amplitude < 0.1) {
            ++quietWindows;
            continue;
        }
        // A dropout of up to nine windows stays within the same burst; the tenth quiet one makes
        // the next tone a new onset.
        if (quietWindows >= 10) onsets.push_back(static_cast<double>(at) / sampleRate);
        quietWindows = 0;
    }
    return onsets;
}

namespace {
// The top byte is widened to unsigned before the shift, since as an int it could run into the sign
// bit.
std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
} // namespace

std::optional<WavContents> readWav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WavContents wav;
    wav.riffSize = le32(bytes.data() + 4);
    std::size_t pos = 12;
    bool haveFormat = false;
    while (pos + 8 <= bytes.size()) {
        const std::uint32_t size = le32(bytes.data() + pos + 4);
        const unsigned char* body = bytes.data() + pos + 8;
        // A chunk that claims more bytes than the file holds makes the whole file unreadable, so
        // the reads below stay in bounds.
        if (pos + 8 + size > bytes.size()) return std::nullopt;
        if (std::memcmp(bytes.data() + pos, "fmt ", 4) == 0 && size >= 16) {
            wav.format = le16(body);
            wav.channels = le16(body + 2);
            wav.sampleRate = le32(body + 4);
            wav.bitsPerSample = le16(body + 14);
            haveFormat = true;
        } else if (std::memcmp(bytes.data() + pos, "data", 4) == 0) {
            // The samples cannot be interpreted without the format, so a data chunk that comes
            // before fmt is refused.
            if (!haveFormat || wav.bitsPerSample != 16) return std::nullopt;
            wav.dataSize = size;
            // Stops before a lone last byte. Dividing by 32768 maps -32768 to exactly -1, and
            // 32767 to just under 1.
            for (std::uint32_t i = 0; i + 1 < size; i += 2)
                wav.samples.push_back(static_cast<std::int16_t>(le16(body + i)) / 32768.0f);
            return wav;
        }
        // RIFF pads chunks to an even length without counting the pad in the size: a 5-byte chunk
        // takes 8 + 5 + 1 = 14 bytes.
        pos += 8 + size + (size & 1);
    }
    return std::nullopt;
}

} // namespace nembit::test
