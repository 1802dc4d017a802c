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
//
// And the feed as a user meets it at the app's start: the library still read
// by the real store, the main executor the Qt loop, keys pressed 0.5, 1.3, 3
// and 10 seconds after the first frame (each one changing the list), each to
// its painted frame, and the longest task the main thread ran from the first
// frame on. The target is a frame, 16 ms, for both.
//
// And Tab from row to row with all 1,000 rows made, to its painted frame.
//
// And the app at rest after its start and a search: what it keeps resident, against the library's own heap
// steps.

#include "AppRun.h"
#include "BenchFolder.h"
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
#include "platform/qt/QtMainExecutor.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/kit/NembitSearchField.h"
#include "ui/app/NembitApp.h"
#include "ui/main/HomeFeedView.h"
#include "ui/main/NoteRow.h"
#include "ui/kit/NembitText.h"
#include "wiring/NembitComposition.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <memory>
#include <optional>
#include <thread>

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
double keyToFrame(QWidget* target, Qt::Key key, const QString& text) {
    static FrameWatch watch;
    watch.arm();
    const auto start = Clocked::now();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
    if (!runUntilIdle() || !watch.done()) return -1;
    return std::chrono::duration<double>(*watch.done() - start).count();
}

double keyToFrame(HomeFeedView& feed, Qt::Key key, const QString& text) {
    return keyToFrame(feed.searchField()->field(), key, text);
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

// Times each key `press` gives (the i-th) up to its painted frame, and notes the slowest.
void timeKeys(benchmark::State& state, const std::function<double(int)>& press) {
    double slowest = 0;
    int i = 0;
    for (auto _ : state) {
        const double seconds = press(i++);
        if (seconds < 0) {
            state.SkipWithError("the feed did not settle");
            return;
        }
        slowest = std::max(slowest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["slowest_ms"] = slowest * 1000;
}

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
    timeKeys(state, [&](int i) {
        const int step = i % (2 * n);
        return step < n ? keyToFrame(*feed, Qt::Key(keys[step].toUpper().unicode()), keys.mid(step, 1))
                        : keyToFrame(*feed, Qt::Key_Backspace, QString());
    });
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

using bench::runLoopUntil;
using bench::TimedApplication;
using bench::timedApp;

// Keys pressed at moments after the first frame, each changing the list: "1"
// (the recordings numbered with a 1), "2" (with 12), and both taken back.
void BM_FeedKeysFromTheFirstFrame(benchmark::State& state) {
    FeedRig& r = rig();
    r.store.reset();
    const auto& library = bench::library(1000);
    // A pool of a thread per core: the app's own, giving way to the main thread as in the app (1), or one
    // that does not (0). The app's pool can't be set back, so the second runs after the first.
    static ThreadPoolExecutor plain(std::max(2u, std::thread::hardware_concurrency()), "bench.bg");
    if (state.range(0) != 0) Executor::letBackgroundYieldToMainThread();
    Executor& background = state.range(0) != 0 ? Executor::background() : plain;
    QtMainExecutor qtMain;
    Executor::setMain(&qtMain);
    TimedApplication& app = timedApp();
    struct Key {
        double at;
        Qt::Key key;
        QString text;
        const char* counter;
    };
    const Key keys[] = {{0.5, Qt::Key_1, QStringLiteral("1"), "key_0.5s_ms"},
                        {1.3, Qt::Key_2, QStringLiteral("2"), "key_1.3s_ms"},
                        {3.0, Qt::Key_Backspace, QString(), "key_3s_ms"},
                        {10.0, Qt::Key_Backspace, QString(), "key_10s_ms"}};
    for (auto _ : state) {
        auto store = std::make_unique<RecordingStore>(library.paths(), r.clock, r.defaults, background, qtMain);
        LibraryServices services = r.services();
        services.store = store.get();
        services.background = &background;
        auto feed = std::make_unique<HomeFeedView>(services, std::nullopt, QStringLiteral("Good morning"),
                                                   HomeFeedView::Actions{});
        feed->resize(1180 - 240, 720);
        QLineEdit* field = feed->searchField()->field();
        app.keyTarget = field;
        app.longestMs = 0;
        app.longestCpuMs = 0;
        // The first frame: the window's first paint, as the key watch notes it.
        app.keyDone = Clocked::now();
        app.frameDone.reset();
        feed->show();
        if (!runLoopUntil([&] { return app.frameDone.has_value(); }, Clocked::now() + std::chrono::seconds(30))) {
            state.SkipWithError("the feed was never painted");
            return;
        }
        const Clocked::time_point first = *app.frameDone;
        app.timing = true;
        std::optional<double> listed;
        double slowest = 0;
        for (const Key& key : keys) {
            const auto when = first + std::chrono::duration_cast<Clocked::duration>(std::chrono::duration<double>(key.at));
            if (!runLoopUntil(
                    [&] {
                        if (!listed && !store->isLoading())
                            listed = std::chrono::duration<double, std::milli>(Clocked::now() - first).count();
                        return Clocked::now() >= when;
                    },
                    when + std::chrono::seconds(30))) {
                state.SkipWithError("the loop stopped");
                return;
            }
            app.keyDone.reset();
            app.frameDone.reset();
            // Pressed from another thread at its moment, as the window system hands a key over: it
            // waits behind whatever the main thread is doing then.
            Clocked::time_point pressed;
            auto* press = new QKeyEvent(QEvent::KeyPress, key.key, Qt::NoModifier, key.text);
            auto* release = new QKeyEvent(QEvent::KeyRelease, key.key, Qt::NoModifier, key.text);
            std::jthread presser([&] {
                std::this_thread::sleep_until(when);
                pressed = Clocked::now();
                QCoreApplication::postEvent(field, press);
                QCoreApplication::postEvent(field, release);
            });
            const bool framed = runLoopUntil(
                [&] {
                    if (!listed && !store->isLoading())
                        listed = std::chrono::duration<double, std::milli>(Clocked::now() - first).count();
                    return app.frameDone.has_value();
                },
                when + std::chrono::seconds(30));
            presser.join();
            if (!framed) {
                state.SkipWithError("the key's frame was never painted");
                return;
            }
            const double ms = std::chrono::duration<double, std::milli>(*app.frameDone - pressed).count();
            state.counters[key.counter] = ms;
            slowest = std::max(slowest, ms);
        }
        // The last of the load and the folding: every task the main thread ran until the library is quiet.
        runLoopUntil([&] { return !store->detailsLoading(); }, Clocked::now() + std::chrono::minutes(5));
        runLoopUntil([] { return false; }, Clocked::now() + std::chrono::seconds(2));
        app.timing = false;
        if (feed->searchField()->text() != QString() || feed->rows().isEmpty()) {
            state.SkipWithError("the feed did not list the library");
            return;
        }
        state.SetIterationTime(slowest / 1000);
        state.counters["longest_main_task_ms"] = app.longestMs;
        state.counters["longest_main_task_cpu_ms"] = app.longestCpuMs;
        state.counters["listed_after_first_frame_ms"] = listed.value_or(-1);
        app.keyTarget = nullptr;
        feed.reset();
        store.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Executor::setMain(&r.main);
}
BENCHMARK(BM_FeedKeysFromTheFirstFrame)
    ->Arg(0)
    ->Arg(1)
    ->Apply(bench::fiveRuns);

// ---- The app as it starts, through its own wiring: the heavy library with its audio in a home of its own,
// every service the app builds listening (sync, the queue, the card), the main window and its feed. Keys go
// in at moments after the first frame: "j" before the list is in (a letter that four transcripts hold and
// nothing else), then "j" and its clearing at moments after the list came. Each key is timed to the end of
// the first frame that shows its whole answer: the four recordings, or the whole list again. A frame after
// a key that shows the empty state or other rows counts as wrong (one still showing the list from before the
// key is counted apart). The longest task is the main thread's longest from the first frame to the last
// key's frame. "Searching…" is shown in one place in every frame that shows it.

constexpr int kJamRecordings[] = {700, 500, 300, 100};

// A home holding the heavy library in place, audio included, made once per process and removed with it.
const std::filesystem::path& appHome() {
    static const bench::RemovedAtExit home([] {
        const std::filesystem::path root = bench::temporaryRoot();
        const AppPaths paths(bench::dataFolder(root), bench::configFolder(root));
        const std::string index = bench::heavyIndex(1000, paths.recordings(), [](AudioRecordingSession& r, int i) {
            if (std::find(std::begin(kJamRecordings), std::end(kJamRecordings), i) == std::end(kJamRecordings)) return;
            std::string& text = *r.transcriptText;
            text.replace(text.find(" budget "), 8, " jam ");
        });
        writeFileAtomically(paths.documents() / RecordingStore::kIndexFileName, index);
        bench::writeAudioFiles(1000, paths.recordings());
        return root;
    }());
    return home.path();
}

struct StartKey {
    const char* name;
    // Seconds after the first frame, or after the list's first frame.
    double at;
    bool afterList;
    bool clears;
};
const StartKey kStartKeys[] = {{"j_before_list", 0.3, false, false}, {"clear_at_list_0.3s", 0.3, true, true},
                               {"j_at_list_0.6s", 0.6, true, false},  {"clear_at_list_1s", 1.0, true, true},
                               {"j_at_list_1.3s", 1.3, true, false},  {"clear_at_list_3s", 3.0, true, true},
                               {"j_at_list_3.5s", 3.5, true, false},  {"clear_at_list_8s", 8.0, true, true}};

// What the feed shows: the answer to "j" (or "jam"), the whole list, something else, or nothing yet.
enum class Shown { nothing, jam, whole, other };
Shown shownBy(HomeFeedView* feed) {
    if (feed->emptyState()->isVisible()) return Shown::other;
    const QList<NoteRow*> rows = feed->rows();
    if (feed->searchingState()->isVisible() || rows.isEmpty() || !rows.front()->isVisible()) return Shown::nothing;
    if (rows.front()->titleView()->plainText() == QStringLiteral("Weekly planning 999")) return Shown::whole;
    if (rows.size() != 4) return Shown::other;
    for (int i = 0; i < 4; ++i)
        if (rows[i]->titleView()->plainText() != QStringLiteral("Weekly planning %1").arg(kJamRecordings[i]))
            return Shown::other;
    return Shown::jam;
}

// The child's part: one start, its figures printed after the mark.
int appStart(const char* home) {
    bench::useHome(home);
    TimedApplication& app = timedApp();
    QtMainExecutor::install();
    installProductionServices();
    const auto made = Clocked::now();
    auto nembit = std::make_unique<NembitApp>(NembitApp::production());
    auto* feed = nembit->mainWindows().front()->findChild<HomeFeedView*>();
    if (!feed) return 1;
    QLineEdit* field = feed->searchField()->field();
    std::optional<Clocked::time_point> first, listed;
    const auto shown = [feed] { return shownBy(feed); };
    const StartKey* pending = nullptr;
    std::optional<Clocked::time_point> pressed, answered;
    int wrong = 0, stale = 0;
    // Where each frame that shows "Searching…" shows it: one place.
    std::set<int> searchingPlaces;
    QWidget* searchingText = feed->searchingState()->findChild<NembitText*>();
    app.afterFrame = [&] {
        const auto now = Clocked::now();
        if (!first) first = now;
        if (searchingText && searchingText->isVisible()) searchingPlaces.insert(searchingText->mapTo(feed, QPoint()).y());
        const Shown what = shown();
        if (!listed && (what == Shown::whole || what == Shown::jam)) listed = now;
        if (!pending || answered || !app.keyDone) return;
        const Shown wanted = pending->clears ? Shown::whole : Shown::jam;
        // The list before the key may stay for the frame that shows the key in the field.
        const Shown before = pending == &kStartKeys[0] ? Shown::nothing : pending->clears ? Shown::jam : Shown::whole;
        if (what == wanted) answered = now;
        else if (what == before) ++stale;
        else if (what != Shown::nothing) ++wrong;
    };
    const auto deadline = made + std::chrono::minutes(3);
    if (!runLoopUntil([&] { return first.has_value(); }, deadline)) return 1;
    app.timing = true;
    app.keyTarget = field;
    std::string figures;
    bool beforeList = false;
    for (const StartKey& key : kStartKeys) {
        if (key.afterList && !runLoopUntil([&] { return listed.has_value(); }, deadline)) return 1;
        const auto when = (key.afterList ? *listed : *first) +
                          std::chrono::duration_cast<Clocked::duration>(std::chrono::duration<double>(key.at));
        if (!runLoopUntil([&] { return Clocked::now() >= when; }, deadline)) return 1;
        if (&key == &kStartKeys[0]) beforeList = !listed;
        pending = &key;
        answered.reset();
        app.keyDone.reset();
        app.frameDone.reset();
        // Pressed from another thread at its moment, as the window system hands a key over.
        const Qt::Key code = key.clears ? Qt::Key_Backspace : Qt::Key_J;
        const QString text = key.clears ? QString() : QStringLiteral("j");
        std::jthread presser([&] {
            std::this_thread::sleep_until(when);
            pressed = Clocked::now();
            QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier, text));
            QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyRelease, code, Qt::NoModifier, text));
        });
        presser.join();
        if (!runLoopUntil([&] { return answered.has_value(); }, when + std::chrono::seconds(30))) return 1;
        figures += " " + std::to_string(std::chrono::duration<double, std::milli>(*answered - *pressed).count());
    }
    app.timing = false;
    std::printf("%s%s %f %f %d %d %d %f %d %d\n", bench::kFiguresMark, figures.c_str(), app.longestMs,
                app.longestCpuMs, app.overAFrame, wrong, stale,
                std::chrono::duration<double, std::milli>(*listed - *first).count(), int(beforeList),
                int(searchingPlaces.size()));
    std::fflush(stdout);
    nembit.reset();
    return 0;
}

void BM_AppKeysFromTheFirstFrame(benchmark::State& state) {
    const std::filesystem::path& home = appHome();
    for (auto _ : state) {
        // The settings of a first start each time; the library stays.
        std::filesystem::remove_all(home / "config");
        auto figures = bench::childFigures("--app-start '" + home.string() + "'");
        if (!figures) {
            state.SkipWithError("the app did not start, list the library or answer a key");
            return;
        }
        double slowest = 0;
        for (const StartKey& key : kStartKeys) {
            double ms = 0;
            *figures >> ms;
            state.counters[std::string(key.name) + "_ms"] = ms;
            slowest = std::max(slowest, ms);
        }
        double longest = 0, longestCpu = 0, listed = 0;
        int overAFrame = 0, wrong = 0, stale = 0, beforeList = 0, searchingPlaces = 0;
        *figures >> longest >> longestCpu >> overAFrame >> wrong >> stale >> listed >> beforeList >> searchingPlaces;
        state.counters["longest_main_task_ms"] = longest;
        state.counters["longest_main_task_cpu_ms"] = longestCpu;
        state.counters["main_tasks_over_16ms"] = overAFrame;
        state.counters["wrong_frames"] = wrong;
        state.counters["frames_with_the_list_before_the_key"] = stale;
        state.counters["listed_after_first_frame_ms"] = listed;
        state.counters["first_j_before_list"] = beforeList;
        state.counters["searching_line_places"] = searchingPlaces;
        state.SetIterationTime(slowest / 1000);
    }
}
BENCHMARK(BM_AppKeysFromTheFirstFrame)
    ->Apply(bench::fiveRuns);

// ---- The app at rest: the same start, the list in and every record whole, "jam" searched and its four
// recordings shown, then 30 s with nothing to do. What stays resident then, and its peak, against the same
// run on the library's own heap steps (the floor): the app's larger steps keep the main thread from waiting
// on the heap while it starts, and must not keep their free memory once it rests.

// The child's part: the figures in kilobytes after the mark, resident at rest and the peak.
int appRest(const char* home, bool libraryHeapSteps) {
    bench::useHome(home);
    QtMainExecutor::install();
    installProductionServices();
    if (libraryHeapSteps) {
        // The library's own starting steps in place of the app's, held there: nothing given back at rest.
        ::mallopt(M_TOP_PAD, 128 << 10);
        ::mallopt(M_TRIM_THRESHOLD, 128 << 10);
        ::mallopt(M_MMAP_THRESHOLD, 128 << 10);
        Executor::setWorkerRest(nullptr, {});
    }
    auto nembit = std::make_unique<NembitApp>(NembitApp::production());
    auto* feed = nembit->mainWindows().front()->findChild<HomeFeedView*>();
    if (!feed) return 1;
    const auto deadline = Clocked::now() + std::chrono::minutes(3);
    if (!runLoopUntil([&] { return shownBy(feed) == Shown::whole && !RecordingStore::shared().detailsLoading(); },
                      deadline))
        return 1;
    QLineEdit* field = feed->searchField()->field();
    field->setFocus();
    QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, Qt::Key_J, Qt::NoModifier, "jam"));
    if (!runLoopUntil([&] { return shownBy(feed) == Shown::jam; }, deadline)) return 1;
    const auto rested = Clocked::now() + std::chrono::seconds(30);
    runLoopUntil([&] { return Clocked::now() >= rested; }, rested + std::chrono::minutes(1));
    std::printf("%s %ld %ld\n", bench::kFiguresMark, bench::statusKilobytes("VmRSS"), bench::statusKilobytes("VmHWM"));
    std::fflush(stdout);
    nembit.reset();
    return 0;
}

void BM_AppResidentAtRest(benchmark::State& state) {
    const std::filesystem::path& home = appHome();
    for (auto _ : state) {
        double figures[2][2] = {};
        for (const bool floor : {false, true}) {
            std::filesystem::remove_all(home / "config");
            auto out = bench::childFigures(std::string("--app-rest '") + home.string() + "'" + (floor ? " floor" : ""));
            if (!out) {
                state.SkipWithError("the app did not start, list the library or answer the search");
                return;
            }
            *out >> figures[floor][0] >> figures[floor][1];
        }
        state.counters["resident_MB"] = figures[0][0] / 1024;
        state.counters["peak_MB"] = figures[0][1] / 1024;
        state.counters["floor_resident_MB"] = figures[1][0] / 1024;
        state.counters["floor_peak_MB"] = figures[1][1] / 1024;
        state.counters["resident_over_floor"] = figures[0][0] / figures[1][0];
    }
}
BENCHMARK(BM_AppResidentAtRest)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3);

// Tab from row to row in the feed with every row made, the most controls a window holds: the next one
// in reading order found, focused and scrolled to, up to the frame painted after it. The target is a
// frame, 16 ms; the floor is the feed painted again (below).
void BM_FeedTabToFrame(benchmark::State& state) {
    FeedRig& r = rig();
    if (!r.store) r.open();
    NembitKeyboard::install();
    auto feed = r.feed();
    feed->activateWindow();
    if (!r.settle() || feed->model().filtered().empty()) {
        state.SkipWithError("the library did not load");
        return;
    }
    // Every row made: the keyboard goes to the last one, then back to the first.
    feed->focusRecording(feed->model().filtered().back()->id);
    feed->focusRecording(feed->model().filtered().front()->id);
    runUntilIdle();
    if (feed->rows().size() != int(feed->model().filtered().size()) || !QApplication::focusWidget()) {
        state.SkipWithError("the rows were not all made, or nothing has the keyboard");
        return;
    }
    timeKeys(state, [](int) { return keyToFrame(QApplication::focusWidget(), Qt::Key_Tab, QString()); });
    state.counters["controls"] = double(NembitKeyboard::readingOrder(feed.get()).size());
}
BENCHMARK(BM_FeedTabToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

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
    nembit::bench::TimedApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--app-start") == 0) return nembit::appStart(argv[2]);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--app-rest") == 0) return nembit::appRest(argv[2], argc == 4);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
