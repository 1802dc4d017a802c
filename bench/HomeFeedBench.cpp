// The home feed's model after one edit, over a heavy library of 1,000
// recordings (45-minute meetings with summaries, transcripts and to-dos): the
// scope, the search, the category counts and the day groups rebuilt. The
// target is a frame, 16 ms. The floor is one pass over the same recordings
// that only reads each one's scope and day.

#include "HeavyLibrary.h"
#include "library/HomeFeed.h"

#include <benchmark/benchmark.h>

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

} // namespace
} // namespace nembit

BENCHMARK_MAIN();
