// The devices screen with 1,000 recordings on the card: the first paint, and a
// change of the status line (which must not build the file rows again),
// against painting an empty widget of the same size.
#include "app/AppSettings.h"
#include "pocket/PocketCardSourceRig.h"
#include "support/QtTestApp.h"
#include "ui/pocket/DevicesView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace nembit::test {
namespace {

constexpr int kFiles = 1000;

// The card source over the simulated card, its listing of 1,000 files all
// already in the library so no run copies them.
struct CardWithThousandFiles : PocketCardSourceRig {
    void TestBody() override {}
    CardWithThousandFiles() {
        SetUp();
        makeSource();
        auto c = card();
        std::vector<std::string> ids;
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "PH2501%02d%06d", 1 + i % 28, i);
            c->files.push_back({"20250131", name, 60.5 + i, std::string()});
            ids.push_back(std::string("20250131/") + name);
        }
        defaults.setStringArray(PocketHardwareAudioProvider::importedStorageKey, ids);
        connectPaired();
        pump([&] { return source->cardFiles().size() == kFiles && workers.busy() == 0; }, 600);
    }
    ~CardWithThousandFiles() override { TearDown(); }
    AppSettings settings{defaults, keychain, {}, clock};
    PocketHardwareAudioProvider& pocket() { return *source; }
    DevicesServices services() {
        DevicesServices s;
        s.pocket = source.get();
        s.queue = &queue;
        s.settings = &settings;
        s.usbPlaces.mountRoots = {dir.path() / "none"};
        s.scanExecutor = &scans;
        return s;
    }
    ManualExecutor scans;
};

CardWithThousandFiles& rig() {
    static auto* r = new CardWithThousandFiles;
    return *r;
}

void BM_DevicesFirstPaint(benchmark::State& state) {
    auto services = rig().services();
    if (rig().pocket().cardFiles().size() != kFiles) state.SkipWithError("the listing did not arrive");
    for (auto _ : state) {
        DevicesView view(services);
        view.resize(900, 800);
        view.show();
        benchmark::DoNotOptimize(view.grab().cacheKey());
    }
}
BENCHMARK(BM_DevicesFirstPaint)->Unit(benchmark::kMillisecond);

void BM_DevicesStatusChange(benchmark::State& state) {
    auto services = rig().services();
    DevicesView view(services);
    view.resize(900, 800);
    view.show();
    view.grab();
    const int builds = view.fileRowBuilds();
    for (auto _ : state) {
        // What a new status or activity line sets off: the screen's refresh, and its repaint.
        rig().pocket().changed();
        view.repaint();
    }
    if (view.fileRowBuilds() != builds) state.SkipWithError("a status change built the rows again");
}
BENCHMARK(BM_DevicesStatusChange)->Unit(benchmark::kMicrosecond);

void BM_FloorPaintAnEmptyWidget(benchmark::State& state) {
    for (auto _ : state) {
        QWidget widget;
        widget.resize(900, 800);
        widget.show();
        benchmark::DoNotOptimize(widget.grab().cacheKey());
    }
}
BENCHMARK(BM_FloorPaintAnEmptyWidget)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nembit::test

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
