// A keystroke in the add-recordings sheet over a library of 5,000 recordings
// (each with a title, a 300-word transcript, a short summary and to-dos), none
// of them filed under the client: the search, the candidates offered newest
// first, the rows shown again and the list laid out, offscreen. The target is
// 4 ms for typing (a letter added or taken away). The floor is the one scan of
// the folded texts that any search pays, for the same queries.

#include "BenchFolder.h"
#include "HeavyLibrary.h"

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/ClientFolderStore.h"
#include "library/NotesSearch.h"
#include "ui/main/ClientFolderSheets.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

namespace nembit {
namespace {

namespace fs = std::filesystem;

constexpr int kRecordings = 5000;
const char* const kQueries[] = {"b", "bu", "bud", "budg", "budge", "budget", "budge", "budg", "bud", "bu", "b", ""};

AudioRecordingSession typicalRecording(std::mt19937_64& random, const fs::path& recordings, int index) {
    AudioRecordingSession r;
    r.id = bench::seededUuid(random);
    r.title = "Weekly planning " + std::to_string(index);
    r.createdAt = Date{780000000.0 + index * 3600.0};
    r.duration = 1800;
    r.sourceDeviceName = "Built-in Microphone";
    r.localAudioURL = recordings / ("Nembit_Live_" + std::to_string(1765000000 + index) + ".wav");
    r.fileSizeBytes = 57600044;
    r.category = "Meeting";
    std::string transcript;
    for (int w = 0; w < 300; ++w) {
        if (!transcript.empty()) transcript += ' ';
        transcript += bench::kWords[random() % std::size(bench::kWords)];
    }
    r.transcriptText = std::move(transcript);
    r.summary = "The team went over the plan for the quarter and agreed the next steps.";
    std::vector<ActionItem> items;
    for (int a = 0; a < 3; ++a)
        items.push_back({bench::seededUuid(random), "Follow up on item " + std::to_string(a), std::string("Bo Diaz"),
                         std::nullopt, false, Date{780000001.25}, std::nullopt, std::nullopt});
    r.actionItems = std::move(items);
    return r;
}

struct Rig {
    ThreadPoolExecutor background{2, "bench"};
    ManualExecutor main;
    SystemClock clock;
    UserDefaults defaults{std::filesystem::path()};
    bench::Library library;
    std::vector<AudioRecordingSession> recordings;
    std::unique_ptr<RecordingStore> store;
    std::unique_ptr<ClientFolderStore> folders;
    std::optional<ClientFolder> client;

    Rig() {
        Executor::setMain(&main);
        library.root = bench::workFolder() / "library";
        fs::create_directories(library.root);
        std::mt19937_64 random(29);
        std::vector<RecordPiece> pieces;
        for (int i = 0; i < kRecordings; ++i) {
            recordings.push_back(typicalRecording(random, library.paths().recordings(), i));
            pieces.push_back(RecordPiece::owning(RecordingIndexCodec::encodeRecord(recordings.back())));
        }
        std::string bytes;
        for (const auto part : RecordingIndexCodec::indexParts(pieces)) bytes += part;
        writeFileAtomically(library.indexFile(), bytes);
        store = std::make_unique<RecordingStore>(library.paths(), clock, defaults, background, main);
        main.drainUntil([&] { return !store->isLoading(); }, std::chrono::minutes(5));
        folders = std::make_unique<ClientFolderStore>(library.root / "client_folders_v1.json", clock);
        client = folders->create("Acme", "#336699", std::nullopt, std::nullopt);
    }
};

Rig& rig() {
    static Rig* made = new Rig;
    return *made;
}

// Types each query of `query` in turn into the sheet, the layout it asks for run before the next one.
void typeInto(benchmark::State& state, const std::function<QString(int)>& query) {
    Rig& r = rig();
    if (int(r.store->recordings().size()) != kRecordings || !r.client) {
        state.SkipWithError("the library did not load");
        return;
    }
    AddRecordingsSheet sheet(*r.client, *r.store, *r.folders, nullptr);
    sheet.show();
    QApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        sheet.setSearch(query(i++));
        QApplication::processEvents();
        benchmark::DoNotOptimize(sheet.rows().size());
    }
}

void BM_AddRecordingsKeystroke(benchmark::State& state) {
    typeInto(state, [](int i) { return QString::fromLatin1(kQueries[std::size_t(i) % std::size(kQueries)]); });
}
BENCHMARK(BM_AddRecordingsKeystroke)->Unit(benchmark::kMillisecond);

// Keystrokes that change which recordings lead the list, so the rows shown change each time.
void BM_AddRecordingsKeystrokeNewRows(benchmark::State& state) {
    typeInto(state, [](int i) { return QStringLiteral("planning %1").arg(1 + i % 9); });
}
BENCHMARK(BM_AddRecordingsKeystrokeNewRows)->Unit(benchmark::kMillisecond);

// The floor: one scan of the library's folded texts for each query.
void BM_FloorFoldedScan(benchmark::State& state) {
    NotesSearchIndex index;
    index.refresh(rig().recordings);
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(index.matching(kQueries[i++ % std::size(kQueries)]).size());
}
BENCHMARK(BM_FloorFoldedScan)->Unit(benchmark::kMillisecond);

// The floor for the keystrokes that change the rows: their queries match few recordings, so each scan reads
// every folded text to its end.
void BM_FloorFoldedScanNewRows(benchmark::State& state) {
    NotesSearchIndex index;
    index.refresh(rig().recordings);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(index.matching("planning " + std::to_string(1 + i++ % 9)).size());
}
BENCHMARK(BM_FloorFoldedScanNewRows)->Unit(benchmark::kMillisecond);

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
