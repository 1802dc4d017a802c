// Start-up from the heavy user's library (bench/HeavyLibrary.h, 1,000
// recordings of 45 minutes): how long creating the store holds the main
// thread, how long until the list is in (the feed shows it then), how long
// until every record is whole, the CPU the whole load spends and the peak
// memory it holds over the index's size. The floor, taken in the same run, is
// a streaming parse of the same bytes that builds nothing: every value of the
// index visited once. Each run is a process of its own, so the generated
// library's bytes and earlier runs' heaps do not count.

#include "HeavyLibrary.h"

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <sys/resource.h>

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

double cpuMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// What a child reports: wall times, CPU and memory of one load.
struct Figures {
    double mainThread = 0, listed = 0, whole = 0, cpu = 0;
    long peak = 0, rest = 0;
};

// The child's part: opens the library as the app does and prints its figures.
int launchAndRest(const char* root) {
    const long before = bench::statusKilobytes("VmRSS");
    const double cpuBefore = cpuMilliseconds();
    ThreadPoolExecutor background(std::max(2u, std::thread::hardware_concurrency()), "bench");
    ManualExecutor main;
    SystemClock clock;
    UserDefaults defaults{std::filesystem::path()};
    const auto start = Clocked::now();
    RecordingStore store(AppPaths::underRoot(root), clock, defaults, background, main);
    Figures f;
    f.mainThread = millisecondsSince(start);
    if (!main.drainUntil([&] { return !store.isLoading(); }, std::chrono::minutes(5))) return 1;
    f.listed = millisecondsSince(start);
    if (!main.drainUntil([&] { return !store.detailsLoading(); }, std::chrono::minutes(5))) return 1;
    f.whole = millisecondsSince(start);
    f.cpu = cpuMilliseconds() - cpuBefore;
    f.peak = bench::statusKilobytes("VmHWM") - before;
    f.rest = bench::statusKilobytes("VmRSS") - before;
    std::printf("%f %f %f %f %ld %ld\n", f.mainThread, f.listed, f.whole, f.cpu, f.peak, f.rest);
    return store.recordings().empty() || !store.recordings().front().wordTimestamps ? 1 : 0;
}

// Every value below `value` visited once; what is summed only keeps the work from being left out.
void visit(simdjson::ondemand::value value, double& sum) {
    switch (value.type()) {
    case simdjson::ondemand::json_type::object:
        for (auto field : value.get_object()) {
            sum += double(std::string_view(field.unescaped_key()).size());
            visit(field.value(), sum);
        }
        break;
    case simdjson::ondemand::json_type::array:
        for (auto element : value.get_array()) visit(element.value(), sum);
        break;
    case simdjson::ondemand::json_type::string:
        sum += double(std::string_view(value.get_string()).size());
        break;
    case simdjson::ondemand::json_type::number:
        sum += double(value.get_double());
        break;
    case simdjson::ondemand::json_type::boolean:
        sum += value.get_bool() ? 1 : 0;
        break;
    case simdjson::ondemand::json_type::null:
        break;
    }
}

// The floor's child: reads the same file and parses it once, building
// nothing. Record by record, as the elements of the index's array, with one
// parser, so the parse is not slowed by one structure for the whole file.
int streamingParse(const char* file) {
    const double cpuBefore = cpuMilliseconds();
    const auto start = Clocked::now();
    simdjson::padded_string bytes;
    if (simdjson::padded_string::load(file).get(bytes)) return 1;
    simdjson::ondemand::parser parser;
    double sum = 0;
    for (const auto& record : RecordingIndexCodec::sliceIndex(std::string_view(bytes.data(), bytes.size()))) {
        const std::size_t room = bytes.size() + simdjson::SIMDJSON_PADDING -
                                 static_cast<std::size_t>(record.bytes.data() - bytes.data());
        simdjson::ondemand::document document =
            parser.iterate(simdjson::padded_string_view(record.bytes.data(), record.bytes.size(), room));
        visit(document.get_value(), sum);
    }
    benchmark::DoNotOptimize(sum);
    std::printf("%f %f\n", millisecondsSince(start), cpuMilliseconds() - cpuBefore);
    return 0;
}

FILE* child(const std::string& arguments) {
    return ::popen((std::filesystem::read_symlink("/proc/self/exe").string() + " " + arguments).c_str(), "r");
}

void BM_LaunchFromHeavyLibrary(benchmark::State& state) {
    const auto& lib = bench::library(static_cast<int>(state.range(0)));
    Figures f;
    double floorWall = 0, floorCpu = 0;
    for (auto _ : state) {
        FILE* floor = child("--streaming-parse '" + lib.indexFile().string() + "'");
        if (!floor || std::fscanf(floor, "%lf %lf", &floorWall, &floorCpu) != 2 || ::pclose(floor) != 0) {
            state.SkipWithError("the streaming parse failed");
            return;
        }
        FILE* launch = child("--launch-and-rest '" + lib.root.string() + "'");
        if (!launch ||
            std::fscanf(launch, "%lf %lf %lf %lf %ld %ld", &f.mainThread, &f.listed, &f.whole, &f.cpu, &f.peak,
                        &f.rest) != 6 ||
            ::pclose(launch) != 0) {
            state.SkipWithError("the launch did not load the library whole");
            return;
        }
        state.SetIterationTime(f.listed / 1000.0);
    }
    const double index = static_cast<double>(lib.fileSize);
    state.counters["index_MB"] = index / 1e6;
    state.counters["main_thread_ms"] = f.mainThread;
    state.counters["listed_ms"] = f.listed;
    state.counters["whole_ms"] = f.whole;
    state.counters["cpu_ms"] = f.cpu;
    state.counters["floor_cpu_ms"] = floorCpu;
    state.counters["floor_wall_ms"] = floorWall;
    state.counters["cpu_over_floor"] = f.cpu / floorCpu;
    state.counters["peak_over_index"] = static_cast<double>(f.peak) * 1024.0 / index;
    state.counters["rest_over_index"] = static_cast<double>(f.rest) * 1024.0 / index;
}

BENCHMARK(BM_LaunchFromHeavyLibrary)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
} // namespace nembit

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--launch-and-rest") == 0) return nembit::launchAndRest(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--streaming-parse") == 0) return nembit::streamingParse(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
