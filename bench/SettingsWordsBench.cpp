// The settings window over a word dictionary of many words (100,000: a 1.7 MB settings file), offscreen,
// with the settings in a real file: opening the window on its Recording page up to its first paint
// (the target is 0.5 s) and how much the process grows for it (under 50 MB); one scroll step of
// the page and its repaint (a frame, 16 ms); a word typed and added with Return, and a word
// removed, each up to the page painted again (a frame), with the settings file's write timed
// beside it; and what storing the changed words holds the caller for. The floors are the same
// window over an empty dictionary, and the settings file written once with no change.

#include "HeavyLibrary.h"
#include "app/AppSettings.h"
#include "base/AtomicFile.h"
#include "base/UserDefaults.h"
#include "settings/RecordingSettingsModel.h"
#include "support/SettingsRig.h"
#include "support/SettingsWindowServices.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/TranscriptionSettingsTab.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace nembit {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::vector<std::string> manyWords(std::size_t count) {
    std::vector<std::string> words;
    words.reserve(count);
    char word[24];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(word, sizeof word, "Acme%06zu", i);
        words.emplace_back(word);
    }
    return words;
}

// The rig's pages over settings kept in a file, holding `count` words.
struct Objects {
    test::SettingsRig rig;
    UserDefaults defaults;
    AppSettings settings;

    explicit Objects(std::size_t count)
        : defaults(rig.dir / ("defaults-" + std::to_string(count) + ".json")),
          settings(defaults, rig.keychain, [] { return std::vector<std::string>{}; }, rig.clock) {
        Executor::setMain(&rig.ai.main);
        settings.setCustomWords(manyWords(count));
        defaults.flush();
    }
    SettingsServices services() {
        SettingsServices s = test::settingsServicesFor(rig);
        s.recording = [this] {
            return std::make_unique<RecordingSettingsModel>(RecordingSettingsModel::Dependencies{
                settings, rig.engine, rig.work, rig.ai.main, rig.ai.consent, nullptr, [] { return false; },
                [] { return false; }, [] { return false; }});
        };
        return s;
    }
};

Objects& objects(std::size_t count) {
    static std::map<std::size_t, Objects*> made;
    Objects*& slot = made[count];
    if (!slot) slot = new Objects(count);
    return *slot;
}

struct OpenWindow {
    std::unique_ptr<SettingsView> window;
    TranscriptionSettingsTab* tab = nullptr;
    explicit OpenWindow(Objects& o) : window(std::make_unique<SettingsView>(o.services())) {
        window->show();
        (void)window->grab();
        tab = static_cast<TranscriptionSettingsTab*>(window->page(SettingsView::Tab::recording));
    }
    ~OpenWindow() {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // What the next frame paints: the page's visible part, laid out anew where something changed.
    void paintPage() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        benchmark::DoNotOptimize(tab->scrollArea()->viewport()->grab().cacheKey());
    }
};

void BM_OpenSettingsWithWords(benchmark::State& state) {
    Objects& o = objects(std::size_t(state.range(0)));
    long growth = 0;
    for (auto _ : state) {
        const long before = bench::statusKilobytes("VmRSS");
        const auto start = Clock::now();
        auto window = std::make_unique<SettingsView>(o.services());
        window->show();
        benchmark::DoNotOptimize(window->grab().cacheKey());
        state.SetIterationTime(secondsSince(start));
        growth = std::max(growth, bench::statusKilobytes("VmRSS") - before);
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        o.rig.ai.main.drain();
    }
    state.counters["rss_growth_MB"] = double(growth) / 1024.0;
}
BENCHMARK(BM_OpenSettingsWithWords)->Arg(0)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// One wheel step down the page, and the page painted where it now stands; back to the top now and then.
void BM_ScrollStepWithWords(benchmark::State& state) {
    Objects& o = objects(std::size_t(state.range(0)));
    OpenWindow open(o);
    QWidget* viewport = open.tab->scrollArea()->viewport();
    QScrollBar* bar = open.tab->scrollArea()->verticalScrollBar();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
    int steps = 0;
    for (auto _ : state) {
        if (bar->value() >= bar->maximum()) bar->setValue(0);
        const auto start = Clock::now();
        QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewport, &wheel);
        open.paintPage();
        state.SetIterationTime(secondsSince(start));
        steps += bar->value() > 0;
    }
    if (steps == 0) state.SkipWithError("the wheel did not scroll the page");
}
BENCHMARK(BM_ScrollStepWithWords)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// range(1): 0 adds a word typed in the field with Return, 1 removes a word, as "Remove" in the question does.
void BM_ChangeAWordWithWords(benchmark::State& state) {
    Objects& o = objects(std::size_t(state.range(0)));
    const bool adding = state.range(1) == 0;
    OpenWindow open(o);
    double writing = 0;
    int n = 0;
    for (auto _ : state) {
        const std::string word = "Zeta" + std::to_string(n++);
        if (!adding) {
            open.tab->model().addCustomWord(word);
            open.paintPage();
            o.defaults.flush();
        }
        const auto start = Clock::now();
        if (adding) {
            open.tab->newWordField()->setText(QString::fromStdString(word));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QCoreApplication::sendEvent(open.tab->newWordField(), &press);
        } else {
            open.tab->model().removeCustomWord(word);
        }
        open.paintPage();
        state.SetIterationTime(secondsSince(start));
        const auto written = Clock::now();
        o.defaults.flush();
        writing += secondsSince(written);
        if (adding) open.tab->model().removeCustomWord(word);
        open.paintPage();
        o.defaults.flush();
    }
    state.counters["write_after_ms"] = benchmark::Counter(writing * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ChangeAWordWithWords)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What a change of the dictionary holds its caller for, with no window open: the words
// stored one longer and one shorter again, the settings file written after.
void BM_StoreTheWordsOnTheCallingThread(benchmark::State& state) {
    Objects& o = objects(std::size_t(state.range(0)));
    std::vector<std::string> longer = o.settings.customWords();
    const std::vector<std::string> shorter = longer;
    longer.push_back("Zeta");
    bool grow = true;
    for (auto _ : state) {
        std::vector<std::string> words = grow ? longer : shorter;
        const auto start = Clock::now();
        o.settings.setCustomWords(std::move(words));
        state.SetIterationTime(secondsSince(start));
        grow = !grow;
        o.defaults.flush();
    }
}
BENCHMARK(BM_StoreTheWordsOnTheCallingThread)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor of a write: the same settings file written again, unchanged.
void BM_FloorWriteTheSettingsFile(benchmark::State& state) {
    Objects& o = objects(std::size_t(state.range(0)));
    const std::string bytes = *readFileIfExists(o.defaults.file());
    for (auto _ : state) writeFileAtomically(o.rig.dir / "floor.json", bytes);
    state.counters["file_MB"] = double(bytes.size()) / 1e6;
}
BENCHMARK(BM_FloorWriteTheSettingsFile)->Arg(100000)->Unit(benchmark::kMillisecond);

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
