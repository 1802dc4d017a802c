// Editing a two-hour meeting's transcript (bench/LongMeeting.h: 20,000 words, in one paragraph or a
// line to each segment) in the app as its entry point builds it (AppRun.h), over the heavy user's
// library: the recording opened, then, each pressed from another thread as the window system hands
// input over and timed to the end of the first frame that shows its answer, a click on the Transcript
// tab, one on "Edit transcript", 100 keys typed at 50 a second, and a click on "Save transcript".
// For each, the main thread's longest task (wall and CPU) from the press to that frame and a little
// after; for the keys, the main thread's CPU a key and how long after the last key its frame came.
// The target for every task is a frame, 16 ms; the tab and the editor open in at most 50 ms.

#include "AppRun.h"
#include "HeavyLibrary.h"
#include "LongMeeting.h"
#include "library/RecordingStore.h"
#include "platform/qt/QtMainExecutor.h"
#include "ui/app/NembitApp.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitReadingText.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/main/MainView.h"
#include "ui/recording/RecordingDetailView.h"
#include "ui/transcript/EditorField.h"
#include "ui/transcript/TranscriptSection.h"
#include "wiring/NembitComposition.h"

#include <QApplication>
#include <QInputDevice>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointingDevice>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace nembit {
namespace {

using bench::Clocked;
using bench::runLoopUntil;
using bench::TimedApplication;
using bench::timedApp;

const char* const kTitles[] = {"Two-hour planning in one paragraph", "Two-hour planning, a line a segment"};

// The homes this run made, gone when it ends.
struct Homes {
    std::map<int, std::filesystem::path> made;
    ~Homes() {
        std::error_code ec;
        for (const auto& [_, home] : made) std::filesystem::remove_all(home, ec);
    }
};

// A home holding `count` heavy recordings, the last two of them the meeting in each form, made once per size.
const std::filesystem::path& appHome(int count) {
    static Homes homes;
    auto& home = homes.made[count];
    if (!home.empty()) return home;
    home = bench::temporaryRoot();
    const AppPaths paths(bench::dataFolder(home), bench::configFolder(home));
    const std::string index = bench::heavyIndex(count, paths.recordings(), [count](AudioRecordingSession& r, int i) {
        if (i < count - 2) return;
        const bool lines = i == count - 2;
        bench::makeTwoHourMeeting(r, lines ? bench::MeetingText::lineEachSegment : bench::MeetingText::oneParagraph);
        r.title = kTitles[lines ? 1 : 0];
    });
    writeFileAtomically(paths.documents() / RecordingStore::kIndexFileName, index);
    bench::writeAudioFiles(count, paths.recordings());
    return home;
}

double msBetween(Clocked::time_point from, Clocked::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A click at `at` in `widget`, as the window system hands it over.
void postClick(QWidget* widget, QPoint at) {
    const QPointF local(at), global(widget->mapToGlobal(at));
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

struct Stage {
    double toFrameMs = -1, longestMs = 0, longestCpuMs = 0;
    int overAFrame = 0;
    Clocked::time_point answered;
};

// Runs `press` (on another thread) and the loop until a frame shows `shown`, then half a second more for
// what the press left to do; the main thread's tasks are timed from the press on.
template <typename Shown>
Stage timed(const std::function<void()>& press, Shown shown) {
    TimedApplication& app = timedApp();
    std::optional<Clocked::time_point> answered;
    app.afterFrame = [&] {
        if (!answered && shown()) answered = Clocked::now();
    };
    app.longestMs = app.longestCpuMs = 0;
    app.overAFrame = 0;
    app.timing = true;
    const Clocked::time_point pressed = Clocked::now();
    // The main thread goes on with its loop while the presses come.
    std::jthread presser(press);
    Stage stage;
    const bool shownInTime =
        runLoopUntil([&] { return answered.has_value(); }, Clocked::now() + std::chrono::seconds(60));
    presser.join();
    if (!shownInTime) return stage;
    const auto after = *answered + std::chrono::milliseconds(500);
    runLoopUntil([&] { return Clocked::now() >= after; }, after + std::chrono::seconds(10));
    app.timing = false;
    app.afterFrame = nullptr;
    stage.toFrameMs = msBetween(pressed, *answered);
    stage.answered = *answered;
    stage.longestMs = app.longestMs;
    stage.longestCpuMs = app.longestCpuMs;
    stage.overAFrame = app.overAFrame;
    return stage;
}

// The child's part: one run over the meeting in one of its forms, its figures printed after the mark.
int appEdit(const char* home, int form) {
    bench::useHome(home);
    QtMainExecutor::install();
    installProductionServices();
    auto nembit = std::make_unique<NembitApp>(NembitApp::production());
    auto* main = nembit->mainWindows().front()->findChild<MainView*>();
    if (!main) return 1;
    // The input comes from a thread of its own, as from the window system; the devices its events name are
    // made here first, so they belong to the application's thread.
    QPointingDevice::primaryPointingDevice();
    QInputDevice::primaryKeyboard();
    RecordingStore& store = RecordingStore::shared();
    const auto deadline = Clocked::now() + std::chrono::minutes(5);
    if (!runLoopUntil([&] { return !store.detailsLoading(); }, deadline)) return 1;
    std::optional<Uuid> id;
    for (const AudioRecordingSession& r : store.recordings())
        if (r.title == kTitles[form]) id = r.id;
    if (!id) return 1;
    main->openRecording(*id);
    RecordingDetailView* screen = nullptr;
    if (!runLoopUntil(
            [&] {
                screen = main->findChild<RecordingDetailView*>();
                return screen && screen->isVisible() && screen->recordingId() == *id;
            },
            deadline))
        return 1;
    const auto settled = Clocked::now() + std::chrono::seconds(1);
    runLoopUntil([&] { return Clocked::now() >= settled; }, deadline);
    TranscriptSection* pane = screen->transcriptPane();
    NembitReadingText* plain = pane->plainView();

    SegmentedControl* tabs = screen->tabControl();
    const QPoint tab = tabs->segmentRect(int(RecordingDetailView::DetailTab::source)).center();
    const Stage open = timed([&] { postClick(tabs, tab); }, [&] { return plain->isVisible(); });
    if (open.toFrameMs < 0) return 1;

    NembitButton* edit = pane->editTranscriptButton();
    const QPoint middle = edit->rect().center();
    const Stage editor = timed([&] { postClick(edit, middle); }, [&] { return pane->transcriptField()->isVisible(); });
    if (editor.toFrameMs < 0) return 1;

    // Keys at 50 a second where the editor put the caret.
    QPlainTextEdit* field = pane->transcriptField()->editor();
    const QString typed = QStringLiteral("the roof and the gutters ");
    constexpr int kKeys = 100;
    const int before = field->document()->characterCount();
    Clocked::time_point lastKey;
    const double cpuBefore = TimedApplication::threadCpuMs();
    double cpuAtFrame = 0;
    const Stage keys = timed(
        [&] {
            const auto start = Clocked::now();
            for (int k = 0; k < kKeys; ++k) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * k));
                const QString text = typed.mid(k % typed.size(), 1);
                const auto key = text == QStringLiteral(" ") ? Qt::Key_Space : Qt::Key(text.toUpper().at(0).unicode());
                QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
                QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
                lastKey = Clocked::now();
            }
        },
        [&] {
            if (field->document()->characterCount() != before + kKeys) return false;
            cpuAtFrame = TimedApplication::threadCpuMs();
            return true;
        });
    if (keys.toFrameMs < 0) return 1;
    const double lagMs = msBetween(lastKey, keys.answered);

    NembitButton* save = pane->saveTranscriptButton();
    const QPoint saveAt = save->rect().center();
    const QString start = typed.repeated(kKeys / typed.size() + 1).left(kKeys);
    const Stage saved = timed([&] { postClick(save, saveAt); },
                              [&] { return plain->isVisible() && plain->plainText().startsWith(start); });
    if (saved.toFrameMs < 0) return 1;

    std::printf("%s", bench::kFiguresMark);
    for (const Stage& s : {open, editor, keys, saved})
        std::printf(" %f %f %f %d", s.toFrameMs, s.longestMs, s.longestCpuMs, s.overAFrame);
    std::printf(" %f %f\n", (cpuAtFrame - cpuBefore) / kKeys, lagMs);
    std::fflush(stdout);
    nembit.reset();
    return 0;
}

void BM_AppEditTwoHourTranscript(benchmark::State& state) {
    const int count = int(state.range(0));
    const int form = int(state.range(1));
    const std::filesystem::path& home = appHome(count);
    for (auto _ : state) {
        std::filesystem::remove_all(home / "config");
        auto figures = bench::childFigures("--app-edit '" + home.string() + "' " + std::to_string(form));
        if (!figures) {
            state.SkipWithError("the app did not start, open the transcript or answer a press");
            return;
        }
        double slowest = 0;
        for (const char* stage : {"tab", "edit", "keys", "save"}) {
            double toFrame = 0, longest = 0, longestCpu = 0;
            int over = 0;
            *figures >> toFrame >> longest >> longestCpu >> over;
            const std::string name(stage);
            if (name != "keys") state.counters[name + "_to_frame_ms"] = toFrame;
            state.counters[name + "_longest_task_ms"] = longest;
            state.counters[name + "_longest_task_cpu_ms"] = longestCpu;
            state.counters[name + "_tasks_over_16ms"] = over;
            slowest = std::max(slowest, longest);
        }
        double cpuPerKey = 0, lag = 0;
        *figures >> cpuPerKey >> lag;
        state.counters["key_cpu_ms"] = cpuPerKey;
        state.counters["last_key_to_frame_ms"] = lag;
        state.SetIterationTime(slowest / 1000);
    }
}
// {recordings in the library, 0: one paragraph, 1: a line a segment}
BENCHMARK(BM_AppEditTwoHourTranscript)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Apply(bench::fiveRuns);

} // namespace
} // namespace nembit

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    nembit::bench::TimedApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--app-edit") == 0) return nembit::appEdit(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
