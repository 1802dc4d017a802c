// The settings window over a word dictionary of many words (100,000: a 1.7 MB settings file), offscreen,
// with the settings in a real file: opening the window on its Recording page up to its first paint
// (the target is 0.5 s) and how much the process grows for it (under 50 MB); one scroll step of
// the page and its repaint (a frame, 16 ms); a word typed and added with Return, and a word
// removed, each up to the page painted again (a frame), with the settings file's write timed
// beside it; and what storing the changed words holds the caller for. The floors are the same
// window over an empty dictionary, and the settings file written once with no change.
//
// And the same through the app's own wiring (BM_AppChangeAWordWithWords), where every service the app
// builds hears each change: opening Settings, adding and removing a word, each the longest task the main
// thread runs for it, the target a frame (16 ms).

#include "AppRun.h"
#include "HeavyLibrary.h"
#include "app/AppSettings.h"
#include "base/AtomicFile.h"
#include "base/UserDefaults.h"
#include "library/RecordingStore.h"
#include "platform/qt/QtMainExecutor.h"
#include "settings/RecordingSettingsModel.h"
#include "support/SettingsRig.h"
#include "support/SettingsWindowServices.h"
#include "support/TempDir.h"
#include "sync/engine/SyncLibraryAdapter.h"
#include "ui/app/NembitApp.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/TranscriptionSettingsTab.h"
#include "ui/settings/WordListView.h"
#include "wiring/NembitComposition.h"
#include "wiring/ProductionSync.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <utility>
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

// ---- The same through the app's own wiring, each start a process of its own: the settings file holds the
// words, and everything the app builds listens to the settings (sync records each library change while
// nobody is signed in, the feed, the queue). Settings opened from the main window on the Recording page,
// five words typed and added with Return, and the same removed as "Remove" in the question does, each change
// timed as the longest task the main thread runs for it until the loop is quiet (the longest and the middle
// one are given). Each change must reach sync's record.

// The child's part: one start, its figures printed after the mark.
int appWords(const char* home, std::size_t count) {
    bench::useHome(home);
    {
        UserDefaults seed(bench::configFolder(home) / "user-defaults.json");
        seed.setStringArray("customWords", manyWords(count));
        if (!seed.flush()) return 1;
    }
    bench::TimedApplication& app = bench::timedApp();
    QtMainExecutor::install();
    installProductionServices();
    auto nembit = std::make_unique<NembitApp>(NembitApp::production());
    // Until the start is over: the library read, its first frames painted.
    const auto quiet = [&](std::chrono::milliseconds time) {
        bench::runLoopUntil([] { return false; }, Clock::now() + time);
    };
    if (!bench::runLoopUntil([] { return !RecordingStore::shared().detailsLoading(); }, Clock::now() + std::chrono::minutes(1)))
        return 1;
    quiet(std::chrono::seconds(1));
    // The longest task from `action` on, itself included, until the loop is quiet.
    const auto longestTask = [&](const std::function<void()>& action) {
        app.longestMs = app.longestCpuMs = 0;
        app.timing = true;
        const auto start = Clock::now();
        const double cpu = bench::TimedApplication::threadCpuMs();
        action();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const double cpuMs = bench::TimedApplication::threadCpuMs() - cpu;
        quiet(std::chrono::milliseconds(700));
        app.timing = false;
        return std::pair{std::max(ms, app.longestMs), std::max(cpuMs, app.longestCpuMs)};
    };
    // As the menu item and its key open it: in a task of the loop, whose events inside are its own.
    const auto open = longestTask([&] {
        QMetaObject::invokeMethod(qApp, [&] { nembit->openSettings(); }, Qt::QueuedConnection);
    });
    auto* view = nembit->window(QStringLiteral("settings"))->findChild<SettingsView*>();
    auto* tab = view ? dynamic_cast<TranscriptionSettingsTab*>(view->page(SettingsView::Tab::recording)) : nullptr;
    if (!tab || tab->model().customWords().size() != count) return 1;
    // What sync recorded for the library's words while nobody is signed in.
    const auto recorded = [](const std::string& word, bool added) {
        for (const auto& [key, entry] : productionSyncLibrary()->journalEntries())
            for (const auto& [list, words] : added ? entry.added : entry.removed)
                if (list == "customWords" && words.count(word)) return true;
        return false;
    };
    // Five words added one after the other, then removed; each change's longest task.
    std::vector<std::pair<double, double>> adds, removes;
    for (int i = 0; i < 5; ++i) {
        const std::string word = "Zeta" + std::to_string(i);
        adds.push_back(longestTask([&] {
            tab->newWordField()->setText(QString::fromStdString(word));
            QCoreApplication::postEvent(tab->newWordField(),
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        }));
        if (tab->model().customWords().back() != word || !recorded(word, true)) return 1;
    }
    for (int i = 0; i < 5; ++i) {
        const std::string word = "Zeta" + std::to_string(i);
        removes.push_back(longestTask([&] { tab->model().removeCustomWord(word); }));
        if (tab->wordList()->rowOf(word) >= 0 || !recorded(word, false)) return 1;
    }
    if (tab->model().customWords().size() != count) return 1;
    // Of each kind: the longest, and the middle one, wall and CPU.
    const auto summary = [](std::vector<std::pair<double, double>> tasks) {
        std::sort(tasks.begin(), tasks.end());
        return std::array<double, 4>{tasks.back().first, tasks[tasks.size() / 2].first,
                                     std::max_element(tasks.begin(), tasks.end(), [](auto& a, auto& b) {
                                         return a.second < b.second;
                                     })->second,
                                     tasks[tasks.size() / 2].second};
    };
    const auto add = summary(adds), remove = summary(removes);
    std::printf("%s %f %f %f %f %f %f %f %f %f %f\n", bench::kFiguresMark, open.first, open.second, add[0], add[1],
                add[2], add[3], remove[0], remove[1], remove[2], remove[3]);
    std::fflush(stdout);
    nembit.reset();
    return 0;
}

void BM_AppChangeAWordWithWords(benchmark::State& state) {
    for (auto _ : state) {
        test::TempDir home;
        auto figures = bench::childFigures("--app-words '" + home.path().string() + "' " + std::to_string(state.range(0)));
        if (!figures) {
            state.SkipWithError("the app did not start, change the words or record the change for sync");
            return;
        }
        double open = 0, openCpu = 0, add = 0, addMedian = 0, addCpu = 0, addMedianCpu = 0, remove = 0,
               removeMedian = 0, removeCpu = 0, removeMedianCpu = 0;
        *figures >> open >> openCpu >> add >> addMedian >> addCpu >> addMedianCpu >> remove >> removeMedian >>
            removeCpu >> removeMedianCpu;
        state.counters["open_settings_longest_task_ms"] = open;
        state.counters["open_settings_longest_task_cpu_ms"] = openCpu;
        state.counters["add_longest_task_ms"] = add;
        state.counters["add_median_longest_task_ms"] = addMedian;
        state.counters["add_longest_task_cpu_ms"] = addCpu;
        state.counters["add_median_longest_task_cpu_ms"] = addMedianCpu;
        state.counters["remove_longest_task_ms"] = remove;
        state.counters["remove_median_longest_task_ms"] = removeMedian;
        state.counters["remove_longest_task_cpu_ms"] = removeCpu;
        state.counters["remove_median_longest_task_cpu_ms"] = removeMedianCpu;
        state.SetIterationTime(std::max(add, remove) / 1000);
    }
}
BENCHMARK(BM_AppChangeAWordWithWords)->Arg(100000)->Apply(bench::fiveRuns);

} // namespace
} // namespace nembit

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    nembit::bench::TimedApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--app-words") == 0)
        return nembit::appWords(argv[2], std::size_t(std::strtoul(argv[3], nullptr, 10)));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
