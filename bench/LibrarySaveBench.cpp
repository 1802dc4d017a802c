// Edits of a heavy user's library (bench/HeavyLibrary.h: 1,000 recordings, a
// 628 MB index) in the app as its entry point builds it (bench/AppRun.h): a
// star, a rename, a to-do ticked, a client folder picked and a transcript
// saved, each made on the main thread through the app's own store, with its
// sync sink and the screens that follow the library listening. Timed: the
// longest task the main thread ran from the edit until its write ended and
// 300 ms after (wall and CPU), and how long after the edit the write ended.
// The floor for that is writing the same bytes (LibraryIndexBench's
// BM_WriteFloor/1000). Run it on two cores beside busy processes to see what
// a loaded machine makes of it.

#include "AppRun.h"
#include "HeavyLibrary.h"

#include "library/RecordingStore.h"
#include "library/TranscriptAlignment.h"
#include "platform/qt/QtMainExecutor.h"
#include "ui/app/NembitApp.h"
#include "wiring/NembitComposition.h"

#include <QApplication>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace nembit {
namespace {

using bench::Clocked;
using bench::runLoopUntil;
using bench::TimedApplication;
using bench::timedApp;

// A home holding the heavy library in place, audio included, made once per process and removed with it.
const std::filesystem::path& appHome() {
    static const struct Home {
        std::filesystem::path root = bench::temporaryRoot();
        Home() {
            const AppPaths paths(bench::dataFolder(root), bench::configFolder(root));
            writeFileAtomically(paths.documents() / RecordingStore::kIndexFileName,
                                bench::heavyIndex(1000, paths.recordings()));
            bench::writeAudioFiles(1000, paths.recordings());
        }
        ~Home() {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    } home;
    return home.root;
}

struct Edit {
    const char* name;
    std::function<void(RecordingStore&, const AudioRecordingSession&)> make;
};

const Edit kEdits[] = {
    {"star", [](RecordingStore& s, const AudioRecordingSession& r) { s.toggleStar(r.id); }},
    {"rename", [](RecordingStore& s,
                  const AudioRecordingSession& r) { s.modify(r.id, [](AudioRecordingSession& held) { held.title += " (kept)"; }); }},
    {"todo_ticked",
     [](RecordingStore& s, const AudioRecordingSession& r) { s.toggleActionItem(r.id, r.actionItems->front().id); }},
    {"client_moved", [](RecordingStore& s, const AudioRecordingSession& r) { s.setClientFolder(r.id, Uuid::random()); }},
    // As the transcript editor saves it: the whole text again, with its word times following the words.
    {"transcript_saved",
     [](RecordingStore& s, const AudioRecordingSession& r) {
         AudioRecordingSession copy = r;
         copy.transcriptText = *r.transcriptText + " And that is all.";
         TranscriptAlignment::follow(copy, TranscriptAlignment::spokenWords(r));
         s.update(copy);
     }},
};

// The child's part: the app started, the library whole, then each edit in turn; the figures after the mark.
int appEdits(const char* home) {
    bench::useHome(home);
    TimedApplication& app = timedApp();
    QtMainExecutor::install();
    installProductionServices();
    auto nembit = std::make_unique<NembitApp>(NembitApp::production());
    RecordingStore& store = RecordingStore::shared();
    const auto deadline = Clocked::now() + std::chrono::minutes(5);
    if (!runLoopUntil([&] { return !store.detailsLoading() && !store.savingInBackground(); }, deadline)) return 1;
    // What the start leaves to do (the feed's folding, sync's first look) ends before the first edit.
    const auto settled = Clocked::now() + std::chrono::seconds(3);
    runLoopUntil([&] { return Clocked::now() >= settled; }, settled + std::chrono::minutes(1));
    std::string figures;
    int index = 400;
    for (const Edit& edit : kEdits) {
        const AudioRecordingSession record = *store.recording(store.recordings()[std::size_t(index)].id);
        index += 100;
        app.longestMs = 0;
        app.longestCpuMs = 0;
        app.overAFrame = 0;
        app.timing = true;
        bool made = false;
        Clocked::time_point at;
        QTimer::singleShot(0, qApp, [&] {
            at = Clocked::now();
            edit.make(store, record);
            made = true;
        });
        if (!runLoopUntil([&] { return made && !store.savingInBackground(); }, Clocked::now() + std::chrono::minutes(2)))
            return 1;
        const double writtenMs = std::chrono::duration<double, std::milli>(Clocked::now() - at).count();
        const auto after = Clocked::now() + std::chrono::milliseconds(300);
        runLoopUntil([&] { return Clocked::now() >= after; }, after + std::chrono::minutes(1));
        app.timing = false;
        if (store.saveProblem()) return 1;
        char line[160];
        std::snprintf(line, sizeof line, " %f %f %d %f", app.longestMs, app.longestCpuMs, app.overAFrame, writtenMs);
        figures += line;
    }
    std::printf("%s%s\n", bench::kFiguresMark, figures.c_str());
    std::fflush(stdout);
    nembit.reset();
    return 0;
}

void BM_AppEditsOfTheHeavyLibrary(benchmark::State& state) {
    const std::filesystem::path& home = appHome();
    for (auto _ : state) {
        auto figures = bench::childFigures("--app-edits '" + home.string() + "'");
        if (!figures) {
            state.SkipWithError("the app did not start, load the library or write an edit");
            return;
        }
        double longest = 0;
        for (const Edit& edit : kEdits) {
            double wall = 0, cpu = 0, written = 0;
            int overAFrame = 0;
            *figures >> wall >> cpu >> overAFrame >> written;
            const std::string name = edit.name;
            state.counters[name + "_longest_main_task_ms"] = wall;
            state.counters[name + "_longest_main_task_cpu_ms"] = cpu;
            state.counters[name + "_main_tasks_over_16ms"] = overAFrame;
            state.counters[name + "_written_after_ms"] = written;
            longest = std::max(longest, wall);
        }
        state.SetIterationTime(longest / 1000);
    }
}
BENCHMARK(BM_AppEditsOfTheHeavyLibrary)->Apply(bench::fiveRuns);

} // namespace
} // namespace nembit

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    nembit::bench::TimedApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--app-edits") == 0) return nembit::appEdits(argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
