// Opening the recording screen on one of the heavy user's recordings (bench/HeavyLibrary.h:
// a 45-minute meeting with about 6,000 timed words, 60 speaker turns, notes and to-dos) in a
// library of 50 such recordings: building the screen, laying it out and painting it once,
// offscreen. The target is 150 ms to first paint. The floor paints an empty widget of the
// same size, which is what any screen pays before its content.

#include "HeavyLibrary.h"

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/ClientFolderStore.h"
#include "ui/recording/RecordingDetailView.h"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace nembit {
namespace {

struct Screens {
    ThreadPoolExecutor background{2, "bench"};
    ManualExecutor main;
    SystemClock clock;
    UserDefaults defaults{std::filesystem::path()};
    std::unique_ptr<RecordingStore> store;
    std::unique_ptr<ClientFolderStore> folders;

    Screens() {
        Executor::setMain(&main);
        const auto& lib = bench::library(50);
        store = std::make_unique<RecordingStore>(lib.paths(), clock, defaults, background, main);
        main.drainUntil([&] { return !store->detailsLoading(); }, std::chrono::minutes(5));
        folders = std::make_unique<ClientFolderStore>(lib.root / "client_folders_v1.json", clock);
    }
    LibraryServices services() {
        LibraryServices s;
        s.store = store.get();
        s.folders = folders.get();
        s.clock = &clock;
        return s;
    }
};

Screens& screens() {
    static Screens* made = new Screens;
    return *made;
}

void BM_OpenRecordingScreenToFirstPaint(benchmark::State& state) {
    Screens& s = screens();
    if (s.store->recordings().empty()) {
        state.SkipWithError("the library did not load");
        return;
    }
    const Uuid id = s.store->recordings()[25].id;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto screen = std::make_unique<RecordingDetailView>(s.services(), id, [] {});
        screen->resize(1180, 760);
        screen->show();
        const QPixmap painted = screen->grab();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(painted.cacheKey());
        state.SetIterationTime(seconds);
        screen.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        s.main.drain();
    }
}
BENCHMARK(BM_OpenRecordingScreenToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FloorPaintAnEmptyWidget(benchmark::State& state) {
    for (auto _ : state) {
        QWidget widget;
        widget.resize(1180, 760);
        widget.show();
        benchmark::DoNotOptimize(widget.grab().cacheKey());
    }
}
BENCHMARK(BM_FloorPaintAnEmptyWidget)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nembit

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
