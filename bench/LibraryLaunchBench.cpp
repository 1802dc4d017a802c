// Start-up from the heavy user's library (bench/HeavyLibrary.h, 1,000
// recordings): how long creating the store holds the main thread (the main
// window shows once it is free), how long until the store has loaded, and what
// the process holds resident at rest afterwards, over the index's size. Each
// run is a process of its own, so the generated library's bytes and earlier
// runs' heaps do not count.

#include "HeavyLibrary.h"

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace nembit {
namespace {

using Clocked = std::chrono::steady_clock;

double millisecondsSince(Clocked::time_point start) {
    return std::chrono::duration<double, std::milli>(Clocked::now() - start).count();
}

// The child's part: opens the library as the app does and prints
// "<main thread ms> <loaded ms> <resident kB>".
int launchAndRest(const char* root) {
    ThreadPoolExecutor background(2, "bench");
    ManualExecutor main;
    SystemClock clock;
    UserDefaults defaults{std::filesystem::path()};
    const auto start = Clocked::now();
    RecordingStore store(AppPaths::underRoot(root), clock, defaults, background, main);
    const double mainThread = millisecondsSince(start);
    if (!main.drainUntil([&] { return !store.isLoading(); }, std::chrono::minutes(5))) return 1;
    const double loaded = millisecondsSince(start);
    std::printf("%f %f %ld\n", mainThread, loaded, bench::statusKilobytes("VmRSS"));
    return store.recordings().empty() ? 1 : 0;
}

void BM_LaunchFromHeavyLibrary(benchmark::State& state) {
    const auto& lib = bench::library(static_cast<int>(state.range(0)));
    double mainThread = 0, loaded = 0;
    long resident = 0;
    for (auto _ : state) {
        const std::string command =
            std::filesystem::read_symlink("/proc/self/exe").string() + " --launch-and-rest '" + lib.root.string() + "'";
        FILE* child = ::popen(command.c_str(), "r");
        if (!child || std::fscanf(child, "%lf %lf %ld", &mainThread, &loaded, &resident) != 3 || ::pclose(child) != 0) {
            state.SkipWithError("the launch did not load the library");
            return;
        }
        state.SetIterationTime(loaded / 1000.0);
    }
    state.counters["index_MB"] = static_cast<double>(lib.fileSize) / 1e6;
    state.counters["main_thread_ms"] = mainThread;
    state.counters["loaded_ms"] = loaded;
    state.counters["rest_MB"] = static_cast<double>(resident) * 1024.0 / 1e6;
    state.counters["rest_over_index"] = static_cast<double>(resident) * 1024.0 / static_cast<double>(lib.fileSize);
}

BENCHMARK(BM_LaunchFromHeavyLibrary)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
} // namespace nembit

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--launch-and-rest") == 0) return nembit::launchAndRest(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
