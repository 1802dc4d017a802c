// The waveform and the start-up probe of a 45-minute 16 kHz mono capture,
// against the floor of the ffmpeg command line decoding the same file.

#include "BenchFolder.h"
#include "platform/audio/AudioFileReader.h"
#include "platform/audio/AudioWaveform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace nembit {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 16000;
// 16,000 × 2,700 s = 43,200,000 frames, or 86,400,000 bytes at two bytes a sample.
constexpr std::int64_t kFrames = std::int64_t(kRate) * 45 * 60;

// Lowest byte first, whatever the machine's own order: 16000 is 0x3E80, so four bytes of it come
// out as 80 3E 00 00.
void putLE(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The static keeps one file for all three benchmarks, and callers fetch it before their loop so
// that writing it is not timed.
const fs::path& meetingFile() {
    static const fs::path file = [] {
        const fs::path path = bench::workFolder() / "Nembit_Live_meeting.wav";
        std::ofstream out(path, std::ios::binary);
        const auto dataSize = static_cast<std::uint32_t>(kFrames * 2);
        out.write("RIFF", 4);
        // The RIFF size leaves out its own eight bytes: 4 for WAVE, 24 for the format chunk and 8
        // for the data header make 36, plus the samples.
        putLE(out, 36 + dataSize, 4);
        out.write("WAVEfmt ", 8);
        putLE(out, 16, 4);
        putLE(out, 1, 2);
        putLE(out, 1, 2);
        putLE(out, kRate, 4);
        putLE(out, kRate * 2, 4);
        putLE(out, 2, 2);
        putLE(out, 16, 2);
        out.write("data", 4);
        putLE(out, dataSize, 4);
        for (std::int64_t i = 0; i < kFrames; ++i) {
            // The peak is 0.3 × 32767, about 9,830, so nothing clips. The slow second sine fades
            // the tone to silence about every 7.9 s, which gives the waveform a varying level.
            const double v = 0.3 * std::sin(2 * M_PI * 220.0 * double(i) / kRate) * std::sin(double(i) / 40000.0);
            putLE(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767)), 2);
        }
        return path;
    }();
    return file;
}

void BM_MeasureWaveform(benchmark::State& state) {
    const fs::path& file = meetingFile();
    for (auto _ : state) benchmark::DoNotOptimize(measureWaveform(file, 36));
    state.SetBytesProcessed(state.iterations() * kFrames * 2);
}
BENCHMARK(BM_MeasureWaveform)->Unit(benchmark::kMillisecond);

// The floor: the ffmpeg command line decoding the whole file to nothing.
void BM_FfmpegDecodeFloor(benchmark::State& state) {
    const std::string command =
        "ffmpeg -nostdin -hide_banner -loglevel error -i '" + meetingFile().string() + "' -f null -";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    state.SetBytesProcessed(state.iterations() * kFrames * 2);
}
// Wall time is used because the decoding happens in a child process, whose CPU time is not counted
// in this one's.
BENCHMARK(BM_FfmpegDecodeFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// What start-up pays per held record.
void BM_ProbeOnce(benchmark::State& state) {
    const fs::path& file = meetingFile();
    for (auto _ : state) benchmark::DoNotOptimize(AudioFileReader::probe(file));
}
BENCHMARK(BM_ProbeOnce)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace nembit

BENCHMARK_MAIN();
