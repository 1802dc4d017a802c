// The home feed over a heavy library of 1,000 recordings (45-minute meetings
// with summaries, transcripts and to-dos). Its model after one edit and per
// keystroke: the scope, the search, the category counts and the day groups
// rebuilt. And the real feed on screen, offscreen: a key typed into its
// search field up to the end of the first frame painted after it, the one
// with the list it asks for; the first key after the library opened, and
// typing a word and taking it back. The target is a frame,
// 16 ms, for every key. The floors are one pass over the same recordings that
// only reads each one's scope and day, one read of every folded text (what a
// query no kept answer narrows pays) and the feed painted again unchanged.

#include "HeavyLibrary.h"
#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/ClientFolderStore.h"
#include "library/HomeFeed.h"
#include "library/NotesSearch.h"
#include "library/ProcessingTracker.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "ui/kit/NembitSearchField.h"
#include "ui/main/HomeFeedView.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

namespace nembit {
namespace {

std::vector<AudioRecordingSession>& library() {
    static std::vector<AudioRecordingSession> recordings = [] {
        std::mt19937_64 random(18);
        std::vector<AudioRecordingSession> out;
        for (int i = 0; i < 1000; ++i) out.push_back(bench::heavyRecording(random, "/nonexistent/Recordings", i));
        sortRecordingsNewestFirst(out);
        return out;
    }();
    return recordings;
}

const Date kNow = Date{780000000.0 + 1001 * 86400.0};

void BM_FeedRebuildAfterOneEdit(benchmark::State& state) {
    auto& recordings = library();
    HomeFeed::Days days("UTC");
    HomeFeedModel model;
    model.rebuild(recordings, std::nullopt, "", NotesCategory::all, days, kNow);
    int edit = 0;
    for (auto _ : state) {
        recordings[std::size_t(edit++ % 1000)].title += "!";
        model.rebuild(recordings, std::nullopt, "", NotesCategory::all, days, kNow);
        benchmark::DoNotOptimize(model.dayGroups().data());
    }
}
BENCHMARK(BM_FeedRebuildAfterOneEdit)->Unit(benchmark::kMillisecond);

void BM_FeedRebuildForAKeystroke(benchmark::State& state) {
    auto& recordings = library();
    HomeFeed::Days days("UTC");
    HomeFeedModel model;
    model.rebuild(recordings, std::nullopt, "", NotesCategory::all, days, kNow);
    // The feed folds the texts once it is on screen, before the first keystroke.
    model.prepareSearch(recordings);
    const char* queries[] = {"b", "bu", "bud", "budg", "budge", "budget"};
    int i = 0;
    for (auto _ : state) {
        model.rebuild(recordings, std::nullopt, queries[i++ % 6], NotesCategory::meetings, days, kNow);
        benchmark::DoNotOptimize(model.filtered().data());
    }
}
BENCHMARK(BM_FeedRebuildForAKeystroke)->Unit(benchmark::kMillisecond);

// What a change to the recordings costs the search before the next key: every text
// looked at again, one recording's folded anew.
void BM_SearchIndexAfterOneEdit(benchmark::State& state) {
    auto& recordings = library();
    HomeFeedModel model;
    model.prepareSearch(recordings);
    int edit = 0;
    for (auto _ : state) {
        recordings[std::size_t(edit++ % 1000)].title += "!";
        model.prepareSearch(recordings);
    }
}
BENCHMARK(BM_SearchIndexAfterOneEdit)->Unit(benchmark::kMillisecond);

// The floor of a query that no answer kept narrows: every folded text read to its end, for a needle
// found nowhere.
void BM_FloorScanEveryText(benchmark::State& state) {
    NotesSearchIndex index;
    index.refresh(library());
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(index.matching("zq" + std::to_string(i++)).size());
}
BENCHMARK(BM_FloorScanEveryText)->Unit(benchmark::kMillisecond);

// The floor: read each recording's scope and local day once, nothing else.
void BM_FloorScopeAndDayPass(benchmark::State& state) {
    const auto& recordings = library();
    HomeFeed::Days days("UTC");
    for (auto _ : state) {
        double sum = 0;
        for (const auto& r : recordings)
            if (!r.clientFolderId) sum += days.startOfDay(r.createdAt).secondsSinceReferenceDate;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FloorScopeAndDayPass)->Unit(benchmark::kMillisecond);

using Clocked = std::chrono::steady_clock;

// Runs the event loop until it has nothing left to do: what a key asked for
// built, laid out and painted. False when that took past the bound.
bool runUntilIdle() {
    const auto deadline = Clocked::now() + std::chrono::seconds(30);
    auto* dispatcher = QAbstractEventDispatcher::instance();
    while (dispatcher->processEvents(QEventLoop::AllEvents))
        if (Clocked::now() > deadline) return false;
    return true;
}

// The feed's services over the heavy library, opened from its index as the app opens it.
struct FeedRig {
    ThreadPoolExecutor background{2, "bench"};
    ManualExecutor main;
    SystemClock clock;
    UserDefaults defaults{std::filesystem::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    AppSettings settings{defaults, keychain, {}, clock};
    AccountManager account{settings};
    ProcessingTracker tracker;
    std::unique_ptr<ClientFolderStore> folders;
    std::unique_ptr<RecordingStore> store;

    FeedRig() {
        Executor::setMain(&main);
        settings.setCalendarMatching(false);
        folders = std::make_unique<ClientFolderStore>(bench::library(1000).root / "client_folders_v1.json", clock);
    }
    // A new store reading the library, as at the app's start.
    void open() {
        store.reset();
        store = std::make_unique<RecordingStore>(bench::library(1000).paths(), clock, defaults, background, main);
    }
    // Until every record is whole, with the Qt loop running too, as in the app.
    bool settle() {
        const auto deadline = Clocked::now() + std::chrono::minutes(5);
        while (store->detailsLoading()) {
            main.drain();
            QApplication::processEvents();
            if (Clocked::now() > deadline) return false;
        }
        main.drain();
        return runUntilIdle();
    }
    LibraryServices services() {
        LibraryServices s;
        s.store = store.get();
        s.folders = folders.get();
        s.settings = &settings;
        s.account = &account;
        s.tracker = &tracker;
        s.clock = &clock;
        return s;
    }
    std::unique_ptr<HomeFeedView> feed() {
        auto view = std::make_unique<HomeFeedView>(services(), std::nullopt, QStringLiteral("Good morning"),
                                                   HomeFeedView::Actions{});
        view->resize(1180 - 240, 720);
        view->show();
        return view;
    }
};

FeedRig& rig() {
    static FeedRig* made = new FeedRig;
    return *made;
}

// Notes when the first frame painted after it is armed is done: that frame's
// first paint event posts a note, which runs once the frame is painted and
// shown. As an application's filter it sees the event before any widget's.
class FrameWatch : public QObject {
public:
    FrameWatch() { qApp->installEventFilter(this); }
    void arm() {
        armed_ = true;
        done_.reset();
    }
    const std::optional<Clocked::time_point>& done() const { return done_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (armed_ && event->type() == QEvent::Paint) {
            armed_ = false;
            QMetaObject::invokeMethod(this, [this] { done_ = Clocked::now(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    bool armed_ = false;
    std::optional<Clocked::time_point> done_;
};

// The time from a key press into the search field to the first frame painted
// after it (with the list it asks for, made in the same pass); the loop then
// runs until nothing is left to do, as the next key would find it.
double keyToFrame(HomeFeedView& feed, Qt::Key key, const QString& text) {
    static FrameWatch watch;
    QLineEdit* field = feed.searchField()->field();
    watch.arm();
    const auto start = Clocked::now();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(field, &release);
    if (!runUntilIdle() || !watch.done()) return -1;
    return std::chrono::duration<double>(*watch.done() - start).count();
}

// The first key after the library opened with the feed on screen, as at the app's start.
void BM_FeedFirstKeystrokeToFrame(benchmark::State& state) {
    FeedRig& r = rig();
    for (auto _ : state) {
        state.PauseTiming();
        r.open();
        auto feed = r.feed();
        const bool settled = r.settle();
        state.ResumeTiming();
        const double seconds = keyToFrame(*feed, Qt::Key_B, QStringLiteral("b"));
        if (!settled || seconds < 0 || feed->model().filtered().empty()) {
            state.SkipWithError("the feed did not settle or find the word");
            return;
        }
        state.SetIterationTime(seconds);
        feed.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_FeedFirstKeystrokeToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Types `keys` into a feed settled over the library and takes them back, a key at a time, after `start`.
void typeAndTakeBack(benchmark::State& state, const QString& start, const QString& keys) {
    FeedRig& r = rig();
    if (!r.store) r.open();
    auto feed = r.feed();
    feed->searchField()->setText(start);
    if (!r.settle()) {
        state.SkipWithError("the library did not load");
        return;
    }
    const int n = int(keys.size());
    double slowest = 0;
    int i = 0;
    for (auto _ : state) {
        const int step = i++ % (2 * n);
        const double seconds =
            step < n ? keyToFrame(*feed, Qt::Key(keys[step].toUpper().unicode()), keys.mid(step, 1))
                     : keyToFrame(*feed, Qt::Key_Backspace, QString());
        if (seconds < 0) {
            state.SkipWithError("the feed did not settle");
            return;
        }
        slowest = std::max(slowest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["slowest_ms"] = slowest * 1000;
}

// "budget", which nearly every recording holds: the rows stay, the counts change.
void BM_FeedKeystrokeToFrame(benchmark::State& state) { typeAndTakeBack(state, QString(), QStringLiteral("budget")); }
BENCHMARK(BM_FeedKeystrokeToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120)->Repetitions(3);

// A recording's number after "planning ": each key changes which recordings are listed, so the rows shown
// are other recordings' each time.
void BM_FeedKeystrokeNewRowsToFrame(benchmark::State& state) {
    typeAndTakeBack(state, QStringLiteral("planning "), QStringLiteral("123"));
}
BENCHMARK(BM_FeedKeystrokeNewRowsToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120)->Repetitions(3);

// The floor: the settled feed painted again whole, nothing changed.
void BM_FloorRepaintTheFeed(benchmark::State& state) {
    FeedRig& r = rig();
    if (!r.store) r.open();
    auto feed = r.feed();
    r.settle();
    for (auto _ : state) {
        feed->repaint();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FloorRepaintTheFeed)->Unit(benchmark::kMillisecond);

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
