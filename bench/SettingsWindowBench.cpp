// Opening the settings window and switching its tabs, offscreen, with the accurate model on disk
// (a sparse file of its real size) and four keys stored: building the window and painting its
// first page (the target is 150 ms), and building and painting each other page the first time
// its tab is chosen (50 ms), the Notes tab also with 100 own templates. The floor paints an
// empty widget of the window's size.

#include "support/SettingsRig.h"
#include "support/SettingsWindowServices.h"
#include "ui/settings/SettingsView.h"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace nembit {
namespace {

struct Objects {
    test::SettingsRig rig;

    Objects() {
        Executor::setMain(&rig.ai.main);
        rig.placeAccurateModel();
        rig.storeFourKeys();
        rig.connections.importClaudeMemory("Leads the design team.");
    }
    SettingsServices services() { return test::settingsServicesFor(rig); }
};

Objects& objects() {
    static Objects* made = new Objects;
    return *made;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_OpenSettingsToFirstPaint(benchmark::State& state) {
    Objects& o = objects();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto window = std::make_unique<SettingsView>(o.services());
        window->show();
        benchmark::DoNotOptimize(window->grab().cacheKey());
        state.SetIterationTime(secondsSince(start));
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        o.rig.ai.main.drain();
    }
}
BENCHMARK(BM_OpenSettingsToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

// Each tab chosen for the first time in a new window: its page is built, laid out and painted.
void BM_FirstShowOfTab(benchmark::State& state) {
    Objects& o = objects();
    const auto tab = SettingsView::tabs()[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        auto window = std::make_unique<SettingsView>(o.services());
        window->show();
        (void)window->grab();
        const auto start = std::chrono::steady_clock::now();
        window->selectTab(tab);
        benchmark::DoNotOptimize(window->grab().cacheKey());
        state.SetIterationTime(secondsSince(start));
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        o.rig.ai.main.drain();
    }
}
BENCHMARK(BM_FirstShowOfTab)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond);

// The Notes tab chosen for the first time with this many own templates in the store.
void BM_NotesTabWithOwnTemplates(benchmark::State& state) {
    Objects& o = objects();
    const auto wanted = static_cast<std::size_t>(state.range(0));
    for (std::size_t i = o.rig.templates.templates().size(); i < wanted; ++i)
        o.rig.templates.save({Uuid::random(), "Client call " + std::to_string(i),
                              {{Uuid::random(), "Findings", "What was found"}, {Uuid::random(), "Next steps", ""}},
                              std::nullopt});
    for (auto _ : state) {
        auto window = std::make_unique<SettingsView>(o.services());
        window->show();
        (void)window->grab();
        const auto start = std::chrono::steady_clock::now();
        window->selectTab(SettingsView::Tab::summaries);
        benchmark::DoNotOptimize(window->grab().cacheKey());
        state.SetIterationTime(secondsSince(start));
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        o.rig.ai.main.drain();
    }
}
BENCHMARK(BM_NotesTabWithOwnTemplates)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FloorPaintAnEmptyWidget(benchmark::State& state) {
    for (auto _ : state) {
        QWidget widget;
        widget.resize(SettingsView::width, SettingsView::height);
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
