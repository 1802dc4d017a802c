// The sync adapter over a heavy user's library (bench/HeavyLibrary.h): listing
// every item, exporting one three-hour recording, the change detection of a
// save after one edit, and reading a removed-by-sync list of 500 entries.

#include "HeavyLibrary.h"

#include "base/Clock.h"
#include "base/Executor.h"
#include "support/SyncLibraryStack.h"
#include "library/RecordingIndexCodec.h"
#include "library/sync/RecordingSync.h"
#include "sync/engine/RecordingSyncCodec.h"

#include <benchmark/benchmark.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// The library's own root, as the app builds it over a heavy library.
struct Stack {
    FakeClock clock{Date{800000000}};
    ManualExecutor main;
    test::SyncLibraryStack library{bench::library(1000).root, clock, main};
};

Stack& heavyStack() {
    static Stack stack;
    return stack;
}

void BM_ItemsOfAThousandRecordings(benchmark::State& state) {
    auto& adapter = *heavyStack().library.adapter;
    for (auto _ : state) {
        auto items = adapter.items();
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK(BM_ItemsOfAThousandRecordings)->Unit(benchmark::kMicrosecond);

// Four 45-minute meetings' words and turns in one record: three hours.
AudioRecordingSession threeHourRecording() {
    std::mt19937_64 random(7);
    AudioRecordingSession r = bench::heavyRecording(random, "/bench/Recordings", 0);
    for (int part = 1; part < 4; ++part) {
        const auto more = bench::heavyRecording(random, "/bench/Recordings", part);
        r.wordTimestamps->insert(r.wordTimestamps->end(), more.wordTimestamps->begin(), more.wordTimestamps->end());
        r.speakerSegments->insert(r.speakerSegments->end(), more.speakerSegments->begin(),
                                  more.speakerSegments->end());
        *r.transcriptText += " " + *more.transcriptText;
    }
    r.duration = 10800;
    return r;
}

void BM_ThreeHourRecordingDocument(benchmark::State& state) {
    const auto recording = threeHourRecording();
    for (auto _ : state) {
        auto value = RecordingSyncCodec::object(recording);
        benchmark::DoNotOptimize(value);
    }
    state.counters["words"] = static_cast<double>(recording.wordTimestamps->size());
}
BENCHMARK(BM_ThreeHourRecordingDocument)->Unit(benchmark::kMillisecond);

// The change detection of a save after one edit, for the edited record (the
// others are told apart by their fingerprints): its last saved bytes read
// back and compared with it.
void BM_ChangeDetectionOfOneEdit(benchmark::State& state) {
    std::mt19937_64 random(8);
    const auto saved = bench::heavyRecording(random, "/bench/Recordings", 0);
    const std::string bytes = RecordingIndexCodec::encodeRecord(saved);
    auto edited = saved;
    edited.title = "Edited";
    for (auto _ : state) {
        const auto before = RecordingIndexCodec::decodeRecord(bytes);
        auto diff = RecordingSync::changes(&before, edited, Date{800000000});
        benchmark::DoNotOptimize(diff);
    }
}
BENCHMARK(BM_ChangeDetectionOfOneEdit)->Unit(benchmark::kMillisecond);

void BM_RemovedStoreOf500Entries(benchmark::State& state) {
    std::string tmpl = (fs::temp_directory_path() / "nembit-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    const fs::path root = tmpl;
    const SyncRemovedStore store(root / "removed-by-sync.json", root / "Removed by sync");
    std::vector<SyncRemovedStore::Entry> entries;
    for (int i = 0; i < 500; ++i) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = "Removed meeting " + std::to_string(i);
        r.createdAt = Date{780000000.0 + i};
        r.localAudioURL = root / ("meeting-" + std::to_string(i) + ".wav");
        r.summary = std::string(400, 's');
        entries.push_back({SyncKind::recording, r.id, r.title, Date{800000000.0 + i},
                           RecordingIndexCodec::encodeRecord(r), "meeting-" + std::to_string(i) + ".wav"});
    }
    store.save(entries);
    for (auto _ : state) {
        auto read = store.entries();
        benchmark::DoNotOptimize(read);
    }
    state.counters["file_KB"] = static_cast<double>(fs::file_size(store.notesFile())) / 1e3;
    std::error_code ec;
    fs::remove_all(root, ec);
}
BENCHMARK(BM_RemovedStoreOf500Entries)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nembit

BENCHMARK_MAIN();
