// The library index at the size of a heavy user's library (bench/HeavyLibrary.h).
// Compares loading and a star toggle with the floor of reading and atomically
// writing the same bytes.

#include "HeavyLibrary.h"

#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "library/IndexRecovery.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace nembit {
namespace {

using bench::library;
using bench::Library;
using bench::statusKilobytes;
namespace fs = std::filesystem;

// Times reading, loading and rewriting a recording index of 100 or 1,000 entries, and measures the
// memory a load needs. The benchmarks take their library from the shared library() call before the
// loop starts, so making it is not timed. Each one ends here, where iterations times file size
// becomes a throughput, so a load or a star toggle can be set against the plain read or write of
// as many bytes. The size counter is in decimal megabytes.
void setCounters(benchmark::State& state, const Library& lib) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * lib.fileSize);
    state.counters["file_MB"] = static_cast<double>(lib.fileSize) / 1e6;
}

void BM_ReadFloor(benchmark::State& state) {
    const auto& lib = library(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto bytes = readFileIfExists(lib.indexFile());
        benchmark::DoNotOptimize(bytes);
    }
    setCounters(state, lib);
}

// The same bytes through the index reader's own file read (large pages, no JSON work).
void BM_ReadFloorIndexReader(benchmark::State& state) {
    const auto& lib = library(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto bytes = RecordingIndexCodec::readFile(lib.indexFile());
        benchmark::DoNotOptimize(bytes);
    }
    setCounters(state, lib);
}

void BM_WriteFloor(benchmark::State& state) {
    const auto& lib = library(static_cast<int>(state.range(0)));
    // A file of its own, so the floor leaves the index that the other benchmarks load untouched.
    const fs::path target = lib.root / "floor.json";
    for (auto _ : state) writeFileAtomically(target, lib.bytes);
    setCounters(state, lib);
}

void BM_LoadIndex(benchmark::State& state) {
    const auto& lib = library(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        IndexLoad load = readIndex(lib.indexFile(), Date{800000000});
        // A load that lost records would do less work and look fast, so it is reported as an
        // error.
        if (load.recordings.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("short load");
        state.PauseTiming();
        // Frees the records while the clock is stopped; otherwise their destruction at the end of
        // the loop body would count as loading.
        load = IndexLoad{};
        state.ResumeTiming();
    }
    setCounters(state, lib);
}

// Peak memory of one load from a trimmed heap, over the file's size.
void BM_LoadPeakMemory(benchmark::State& state) {
    const auto& lib = library(static_cast<int>(state.range(0)));
    double peakOverFile = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        // On Linux, writing 5 here resets the VmHWM peak to the current resident size. It has to
        // follow the trim and precede the load, or the peak could be one left by earlier work.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = statusKilobytes("VmRSS");
        IndexLoad load = readIndex(lib.indexFile(), Date{800000000});
        const long peak = statusKilobytes("VmHWM");
        // The status figures are in kilobytes, hence the 1024: a rise of 50,000 kB over a file of
        // 25,600,000 bytes gives 2.0. The largest value of the iterations is kept.
        peakOverFile = std::max(peakOverFile, static_cast<double>(peak - before) * 1024.0 / lib.fileSize);
        benchmark::DoNotOptimize(load);
    }
    setCounters(state, lib);
    state.counters["peak_over_file"] = peakOverFile;
}

void BM_StarToggle(benchmark::State& state) {
    const auto& lib = library(static_cast<int>(state.range(0)));
    SystemClock clock;
    UserDefaults defaults{fs::path()};
    RecordingStore store(lib.paths(), clock, defaults);
    // Takes the middle recording, number 500 of 1,000 counting from zero, so the list must not be
    // empty. The store is built before the loop, which leaves only the toggles in the time.
    const Uuid id = store.recordings()[store.recordings().size() / 2].id;
    for (auto _ : state) store.toggleStar(id);
    setCounters(state, lib);
}

// Wall time is used because waiting for the disk does not show in CPU time. Benchmarks run in the
// order registered, so the star toggles come after the index has been read and loaded.
BENCHMARK(BM_ReadFloor)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFloorIndexReader)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadIndex)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPeakMemory)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WriteFloor)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StarToggle)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace nembit

BENCHMARK_MAIN();
