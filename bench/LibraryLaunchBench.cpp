// Start-up from the heavy user's library (bench/HeavyLibrary.h, 1,000
// recordings of 45 minutes): how long creating the store holds the main
// thread, the longest single task it runs there, how long until the list is
// in (the feed shows it then), how long until every record is whole, the CPU
// the whole load spends and the peak memory it holds over the index's size.
// The floor, taken in the same run, is a streaming parse of the same bytes
// that builds nothing: every value of the index visited once. Each run is a
// process of its own, so the generated library's bytes and earlier runs'
// heaps do not count.
//
// The same library with its audio files, opened where it was written and
// from a copy in another folder (a restored backup, a moved home), whose
// records find their audio by name: the copy lists within 1.5x of the library
// in place, and no task holds the main thread past 50 ms, until the index,
// written again in the background to name the copy's files, is saved. The
// copy's index is put back as copied before each of its launches. Its peak memory, the rewrite included,
// stays within 1.2x of the library's in place.
//
// `--make-library COUNT FOLDER COPY` writes such a library, audio included,
// into the data folder FOLDER (what the app finds at $XDG_DATA_HOME/nembit)
// and a copy of it into COPY, for trying the app on them.

#include "HeavyLibrary.h"
#include "TimedMain.h"

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/system/ProcessHeap.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace nembit {
namespace {

using bench::Clocked;
using bench::millisecondsSince;
using bench::threadCpuMilliseconds;
using bench::TimedMain;

double cpuMilliseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// What a child reports: wall times, CPU and memory of one load.
struct Figures {
    double mainThread = 0, longestTask = 0, longestTaskCpu = 0, listed = 0, whole = 0, saved = 0, cpu = 0;
    // Until every record is whole, then until the index written again in the background is saved too.
    long peak = 0, rest = 0, peakSaved = 0;
};

// The child's part: opens the library as the app does and prints its figures.
int launchAndRest(const char* root) {
    // The heap grows as the app's does.
    ProcessHeap::growInLargeSteps();
    const long before = bench::statusKilobytes("VmRSS");
    const double cpuBefore = cpuMilliseconds();
    ThreadPoolExecutor background(std::max(2u, std::thread::hardware_concurrency()), "bench");
    TimedMain main;
    SystemClock clock;
    UserDefaults defaults{std::filesystem::path()};
    const auto start = Clocked::now();
    const double startCpu = threadCpuMilliseconds();
    RecordingStore store(AppPaths::underRoot(root), clock, defaults, background, main);
    Figures f;
    f.mainThread = millisecondsSince(start);
    const double constructionCpu = threadCpuMilliseconds() - startCpu;
    if (!main.queue.drainUntil([&] { return !store.isLoading(); }, std::chrono::minutes(5))) return 1;
    f.listed = millisecondsSince(start);
    if (!main.queue.drainUntil([&] { return !store.detailsLoading(); }, std::chrono::minutes(5))) return 1;
    f.whole = millisecondsSince(start);
    f.cpu = cpuMilliseconds() - cpuBefore;
    f.peak = bench::statusKilobytes("VmHWM") - before;
    f.rest = bench::statusKilobytes("VmRSS") - before;
    if (!main.queue.drainUntil([&] { return !store.savingInBackground(); }, std::chrono::minutes(5))) return 1;
    f.saved = millisecondsSince(start);
    f.peakSaved = bench::statusKilobytes("VmHWM") - before;
    f.longestTask = std::max(f.mainThread, main.longest);
    f.longestTaskCpu = std::max(constructionCpu, main.longestCpu);
    std::printf("%f %f %f %f %f %f %f %ld %ld %ld\n", f.mainThread, f.longestTask, f.longestTaskCpu, f.listed,
                f.whole, f.saved, f.cpu, f.peak, f.rest, f.peakSaved);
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

// One launch in a child process, or nothing when it did not load the library whole.
std::optional<Figures> launch(const std::filesystem::path& root) {
    Figures f;
    FILE* out = child("--launch-and-rest '" + root.string() + "'");
    if (!out ||
        std::fscanf(out, "%lf %lf %lf %lf %lf %lf %lf %ld %ld %ld", &f.mainThread, &f.longestTask, &f.longestTaskCpu,
                    &f.listed, &f.whole, &f.saved, &f.cpu, &f.peak, &f.rest, &f.peakSaved) != 10 ||
        ::pclose(out) != 0)
        return std::nullopt;
    return f;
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
        const auto launched = launch(lib.root);
        if (!launched) {
            state.SkipWithError("the launch did not load the library whole");
            return;
        }
        f = *launched;
        state.SetIterationTime(f.listed / 1000.0);
    }
    const double index = static_cast<double>(lib.fileSize);
    state.counters["index_MB"] = index / 1e6;
    state.counters["main_thread_ms"] = f.mainThread;
    state.counters["longest_main_task_ms"] = f.longestTask;
    state.counters["longest_main_task_cpu_ms"] = f.longestTaskCpu;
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

// A heavy library with its audio, written in one folder and copied to another.
struct MovedLibrary {
    bench::Library written, copy;
    // The index as written, which a launch of the copy rewrites.
    std::string index;
};

void writeWithAudio(const AppPaths& paths, const std::string& index, int count) {
    writeFileAtomically(paths.documents() / RecordingStore::kIndexFileName, index);
    bench::writeAudioFiles(count, paths.recordings());
}

const MovedLibrary& movedLibrary(int count) {
    static std::map<int, std::unique_ptr<MovedLibrary>> made;
    auto& slot = made[count];
    if (slot) return *slot;
    slot = std::make_unique<MovedLibrary>();
    slot->written.root = bench::temporaryRoot();
    slot->copy.root = bench::temporaryRoot();
    const std::string index = bench::heavyIndex(count, slot->written.paths().recordings());
    writeWithAudio(slot->written.paths(), index, count);
    writeWithAudio(slot->copy.paths(), index, count);
    slot->written.fileSize = slot->copy.fileSize = static_cast<std::int64_t>(index.size());
    slot->index = index;
    return *slot;
}

// The copy and the library in place, one after the other in each iteration,
// so both meet the same load. The ratios are of the iterations' sums; the longest task is
// the longest of any iteration.
void BM_LaunchFromMovedLibrary(benchmark::State& state) {
    const auto& lib = movedLibrary(static_cast<int>(state.range(0)));
    Figures moved, inPlace;
    bool copyFirst = false;
    for (auto _ : state) {
        // Each goes first in turn, so neither always finds the other's file in the page cache.
        const auto launchCopy = [&] {
            writeFileAtomically(lib.copy.indexFile(), lib.index);
            return launch(lib.copy.root);
        };
        std::optional<Figures> copy;
        if (copyFirst) copy = launchCopy();
        std::optional<Figures> written = launch(lib.written.root);
        if (!copyFirst) copy = launchCopy();
        copyFirst = !copyFirst;
        if (!written || !copy) {
            state.SkipWithError("a launch did not load the library whole");
            return;
        }
        for (auto [sum, one] : {std::pair{&inPlace, &*written}, std::pair{&moved, &*copy}}) {
            sum->listed += one->listed;
            sum->whole += one->whole;
            sum->saved += one->saved;
            sum->longestTask = std::max(sum->longestTask, one->longestTask);
            sum->longestTaskCpu = std::max(sum->longestTaskCpu, one->longestTaskCpu);
            sum->peakSaved = std::max(sum->peakSaved, one->peakSaved);
        }
        state.SetIterationTime(copy->listed / 1000.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["listed_ms"] = moved.listed / n;
    state.counters["whole_ms"] = moved.whole / n;
    state.counters["saved_ms"] = moved.saved / n;
    state.counters["in_place_listed_ms"] = inPlace.listed / n;
    state.counters["in_place_whole_ms"] = inPlace.whole / n;
    state.counters["listed_over_in_place"] = moved.listed / inPlace.listed;
    state.counters["whole_over_in_place"] = moved.whole / inPlace.whole;
    state.counters["longest_main_task_ms"] = moved.longestTask;
    state.counters["longest_main_task_cpu_ms"] = moved.longestTaskCpu;
    state.counters["in_place_longest_main_task_ms"] = inPlace.longestTask;
    state.counters["in_place_longest_main_task_cpu_ms"] = inPlace.longestTaskCpu;
    // The highest of any iteration, once the copy's index is written again, against the library in place.
    state.counters["peak_MB"] = double(moved.peakSaved) / 1024.0;
    state.counters["in_place_peak_MB"] = double(inPlace.peakSaved) / 1024.0;
    state.counters["peak_over_in_place"] = double(moved.peakSaved) / double(inPlace.peakSaved);
}
BENCHMARK(BM_LaunchFromMovedLibrary)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);

// Writes the library for trying the app on it: in `folder` as written there, and its copy in `copy`.
int makeLibrary(int count, const char* folder, const char* copy) {
    const AppPaths written(folder, std::filesystem::path(folder) / "config");
    const AppPaths copied(copy, std::filesystem::path(copy) / "config");
    const std::string index = bench::heavyIndex(count, written.recordings());
    writeWithAudio(written, index, count);
    writeWithAudio(copied, index, count);
    return 0;
}

} // namespace
} // namespace nembit

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--launch-and-rest") == 0) return nembit::launchAndRest(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--streaming-parse") == 0) return nembit::streamingParse(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "--make-library") == 0)
        return nembit::makeLibrary(std::atoi(argv[2]), argv[3], argv[4]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
