// The card link's hot paths against their floors: reading a 10,000-file
// listing, and an hour of card audio in 244-byte notifications going through
// the routing test and the download into a file, against plain writes of the
// same chunks.
#include "platform/ble/BleUuid.h"
#include "pocket/link/PocketCardIdentifiers.h"
#include "pocket/link/PocketDownload.h"
#include "pocket/link/PocketFile.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace nembit;

namespace {

// The multiplier shares no factor with 10,000, so at that size each n from 0 to 9,999 comes up
// once. Minutes and seconds together fix n modulo 3,600 and the day fixes it modulo 28, so the
// stamps stay distinct up to 25,200 files. Zero files skips the loop, and with it the modulo by
// zero.
std::vector<std::string> listing(int files) {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(files) + 1);
    char buf[96];
    for (int i = 0; i < files; ++i) {
        // Names out of order, so the sort has work to do.
        const int n = (i * 7919) % files;
        // With 10,000 files, i = 1 gives n = 7919 and the line
        // "MCU&F&20250019&PH251224235911&719.5".
        std::snprintf(buf, sizeof buf, "MCU&F&2025%04d&PH25%02d%02d%02d%02d%02d&%d.5", n % 100, 1 + n % 12, 1 + n % 28,
                      n % 24, n % 60, (n / 60) % 60, n % 3600);
        lines.emplace_back(buf);
    }
    // The closing line carries the number of file lines before it; the extra slot in the reserve
    // is for this one.
    lines.push_back("MCU&LIST&" + std::to_string(files));
    return lines;
}

void BM_ReadListing(benchmark::State& state) {
    const auto lines = listing(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto files = PocketProtocol::completeFiles(lines);
        benchmark::DoNotOptimize(files);
    }
}
BENCHMARK(BM_ReadListing)->Arg(10000)->Unit(benchmark::kMillisecond);

// 3,600 seconds at 4,000 bytes a second, in step with the 3600 given to PocketFile below.
constexpr std::size_t kHourBytes = 14'400'000;
constexpr std::size_t kNotification = 244;

std::string hourOfAudio() {
    std::string audio(kHourBytes, '\0');
    // The product alone would repeat every 256 bytes; mixing in the shifted index stretches the
    // pattern to 32,768.
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>((i * 131) ^ (i >> 7));
    return audio;
}

std::filesystem::path scratch(const char* name) { return std::filesystem::temp_directory_path() / name; }

void BM_HourThroughDownload(benchmark::State& state) {
    const auto audio = hourOfAudio();
    const auto audioRole = BleUuid::of("FFD3");
    for (auto _ : state) {
        // A new download on the same path in every iteration, so its construction and closing are
        // timed along with the audio.
        PocketDownload download(PocketFile{"D", "F", 3600}, scratch("nembit-bench-download.mp3"), Date{});
        download.acceptReplyLine("MCU&U&" + std::to_string(kHourBytes), Date{});
        for (std::size_t pos = 0; pos < audio.size(); pos += kNotification) {
            if (PocketProtocol::pocketCharacteristicRole(audioRole) != PocketCharacteristicRole::audio) break;
            // substr clamps at the end: 59,016 full pieces leave a last one of 96 bytes. The view
            // spares the bench a copy of its own.
            download.acceptAudio(std::string_view(audio).substr(pos, kNotification), Date{});
        }
        download.acceptReplyLine("MCU&OFF", Date{});
        download.close();
        benchmark::DoNotOptimize(download.verdict());
    }
    std::filesystem::remove(scratch("nembit-bench-download.mp3"));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHourBytes));
}
BENCHMARK(BM_HourThroughDownload)->Unit(benchmark::kMillisecond);

void BM_HourPlainWrites(benchmark::State& state) {
    const auto audio = hourOfAudio();
    const auto path = scratch("nembit-bench-plain.mp3");
    for (auto _ : state) {
        // Truncating makes every iteration write the file from empty, as the first one did.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // One system call per piece with no buffering in between, cut at the same offsets as in
        // the download bench, so the two byte rates compare directly.
        for (std::size_t pos = 0; pos < audio.size(); pos += kNotification)
            benchmark::DoNotOptimize(::write(fd, audio.data() + pos, std::min(kNotification, audio.size() - pos)));
        ::close(fd);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHourBytes));
}
BENCHMARK(BM_HourPlainWrites)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
