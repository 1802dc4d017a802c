// The reminders' catch-up at the start, over the heavy user's library
// (bench/HeavyLibrary.h: 1,000 recordings, 8,000 to-dos), with the to-dos of
// the first `range` recordings sent to the reminders list as the To-dos
// screen sends them (the open ones: four a recording). Each run is a process
// of its own on the app's shared objects, as its wiring makes them: the
// library loaded in the background, the calendar folder and the settings
// under a home of the run's own. Once the library is whole, the reminder
// follower starts and takes up what the last run left; the figures are the
// longest main-thread turn from its start until its writes are done, in wall
// and CPU time, how many turns passed a frame's 16 ms, and the time until it
// is idle. The goal: no turn over 16 ms.
//
// `--make-home FOLDER COUNT` writes such a home, for trying the app on it with XDG_DATA_HOME=FOLDER/data
// and XDG_CONFIG_HOME=FOLDER/config.

#include "BenchFolder.h"
#include "HeavyLibrary.h"
#include "TimedMain.h"

#include "account/CalendarManager.h"
#include "account/ReminderFollower.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/calendar/VdirCalendarStore.h"
#include "platform/system/ProcessHeap.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace nembit {
namespace {

using bench::Clocked;
using bench::millisecondsSince;
using bench::threadCpuMilliseconds;
using bench::TimedMain;
constexpr int kRecordings = 1000;

// The app's shared objects over `home`, as its wiring makes them, once the library is whole.
RecordingStore& openApp(const char* home, TimedMain& main) {
    setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
    Executor::setMain(&main);
    Executor::setMainThread(std::this_thread::get_id());
    // As the app's start does.
    Executor::letBackgroundYieldToMainThread();
    ProcessHeap::growInLargeSteps();
    CalendarManager::installShared([] {
        static VdirCalendarStore store(VdirCalendarStore::defaultRoot());
        return CalendarManager::Dependencies{store, {}, Clock::system(), Executor::background(), ""};
    });
    RecordingStore& store = RecordingStore::shared();
    if (!main.queue.drainUntil([&] { return !store.detailsLoading(); }, std::chrono::minutes(5))) std::exit(1);
    return store;
}

// The child that sends the open to-dos of the first `count` recordings, as the To-dos screen does.
int send(const char* home, int count) {
    TimedMain main;
    main.timing = false;
    RecordingStore& store = openApp(home, main);
    ReminderFollower& follower = ReminderFollower::shared();
    std::vector<ActionItem> items;
    for (int i = 0; i < count && i < int(store.recordings().size()); ++i)
        for (const ActionItem& item : store.recordings()[i].actionItems.value_or(std::vector<ActionItem>{}))
            if (!item.isCompleted) items.push_back(item);
    bool sent = false;
    CalendarManager::shared().addReminders(items, "nembit to-dos",
                                           [&](CalendarManager::RemindersSent, std::exception_ptr e) { sent = !e; });
    if (!main.queue.drainUntil([&] { return sent && !follower.busy(); }, std::chrono::minutes(5))) return 1;
    UserDefaults::standard().flush();
    Executor::waitForBackgroundIdle(std::chrono::seconds(30));
    std::_Exit(0);
}

// The child that measures one start's catch-up.
int catchUp(const char* home) {
    TimedMain main;
    main.timing = false;
    openApp(home, main);
    main.timing = true;
    const auto start = Clocked::now();
    const double cpu = threadCpuMilliseconds();
    ReminderFollower& follower = ReminderFollower::shared();
    main.note(millisecondsSince(start), threadCpuMilliseconds() - cpu);
    if (!main.queue.drainUntil([&] { return !follower.busy(); }, std::chrono::minutes(5))) return 1;
    const double idle = millisecondsSince(start);
    std::printf("figures: %f %f %d %f\n", main.longest, main.longestCpu, main.overAFrame, idle);
    std::fflush(stdout);
    Executor::waitForBackgroundIdle(std::chrono::seconds(30));
    std::_Exit(follower.problem() ? 1 : 0);
}

FILE* child(const std::string& arguments) {
    return ::popen((std::filesystem::read_symlink("/proc/self/exe").string() + " " + arguments).c_str(), "r");
}

// Writes the heavy library into `root` and sends the to-dos of its first `sent` recordings.
bool makeHome(const std::filesystem::path& root, int sent) {
    const AppPaths paths(root / "data" / "nembit", root / "config" / "nembit");
    writeFileAtomically(paths.documents() / RecordingStore::kIndexFileName,
                        bench::heavyIndex(kRecordings, paths.recordings()));
    FILE* out = child("--send '" + root.string() + "' " + std::to_string(sent));
    if (!out) return false;
    // What it logs is read to its end, so it never writes into a closed pipe.
    char buffer[4096];
    while (std::fread(buffer, 1, sizeof buffer, out) > 0) {
    }
    return ::pclose(out) == 0;
}

// A home with the heavy library and the to-dos of its first `sent` recordings sent, made once per count.
const std::filesystem::path* home(int sent) {
    static std::map<int, std::unique_ptr<std::filesystem::path>> made;
    auto& slot = made[sent];
    if (slot) return slot.get();
    const auto root = bench::workFolder() / ("sent-" + std::to_string(sent));
    if (!makeHome(root, sent)) return nullptr;
    slot = std::make_unique<std::filesystem::path>(root);
    return slot.get();
}

void BM_ReminderCatchUpAtStart(benchmark::State& state) {
    const auto* root = home(static_cast<int>(state.range(0)));
    if (!root) return state.SkipWithError("the to-dos could not be sent");
    double longest = 0, longestCpu = 0, idle = 0;
    int overAFrame = 0;
    for (auto _ : state) {
        FILE* out = child("--catch-up '" + root->string() + "'");
        if (!out) return state.SkipWithError("the catch-up did not start");
        std::string text;
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
        double wall = 0, cpu = 0, until = 0;
        int over = 0;
        const auto at = text.find("figures: ");
        if (::pclose(out) != 0 || at == std::string::npos ||
            std::sscanf(text.c_str() + at + 9, "%lf %lf %d %lf", &wall, &cpu, &over, &until) != 4)
            return state.SkipWithError("the catch-up did not end well");
        longest = std::max(longest, wall);
        longestCpu = std::max(longestCpu, cpu);
        overAFrame = std::max(overAFrame, over);
        idle += until;
        state.SetIterationTime(wall / 1000.0);
    }
    state.counters["reminders"] = 4.0 * double(std::min<std::int64_t>(state.range(0), kRecordings));
    state.counters["longest_main_turn_ms"] = longest;
    state.counters["longest_main_turn_cpu_ms"] = longestCpu;
    state.counters["turns_over_16ms"] = overAFrame;
    state.counters["idle_ms"] = idle / double(state.iterations());
}

BENCHMARK(BM_ReminderCatchUpAtStart)
    ->Arg(0)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);

} // namespace
} // namespace nembit

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--send") == 0) return nembit::send(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "--catch-up") == 0) return nembit::catchUp(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--make-home") == 0)
        return nembit::makeHome(argv[2], std::atoi(argv[3])) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
