// Choosing what the AI reads for one question across a heavy library: 1,000
// recordings, each a 45-minute meeting of about 6,000 timed words in 60
// speaker turns, with a summary, decisions and eight to-dos, within the
// standard budget (24,000 characters, 2,000 per excerpt). The target is under
// 50 ms. The floor is one memchr pass over the recordings' text.

#include "HeavyLibrary.h"

#include "chat/MeetingLibraryContext.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace nembit {
namespace {

const std::vector<AudioRecordingSession>& recordings() {
    static const std::vector<AudioRecordingSession> all = [] {
        std::mt19937_64 random(11);
        std::vector<AudioRecordingSession> out;
        out.reserve(1000);
        for (int i = 0; i < 1000; ++i) out.push_back(bench::heavyRecording(random, "/nonexistent/Recordings", i));
        return out;
    }();
    return all;
}

// Twelve of the recordings with short summaries: the digests leave room for
// transcript excerpts, which a library of a thousand never does.
const std::vector<AudioRecordingSession>& smallLibrary() {
    static const std::vector<AudioRecordingSession> all = [] {
        std::vector<AudioRecordingSession> out(recordings().begin(), recordings().begin() + 12);
        for (auto& r : out) r.summary = r.summary->substr(0, 200);
        return out;
    }();
    return all;
}

void BM_ChooseContext(benchmark::State& state) {
    const auto& all = state.range(0) == 1000 ? recordings() : smallLibrary();
    std::size_t listed = 0, excerpted = 0;
    for (auto _ : state) {
        const auto context =
            MeetingLibraryContext::build(all, "What did we decide about the budget review before the launch?");
        listed = context.listedIds.size();
        excerpted = context.excerptedIds.size();
        benchmark::DoNotOptimize(context.text.data());
    }
    state.counters["listed"] = static_cast<double>(listed);
    state.counters["excerpted"] = static_cast<double>(excerpted);
}
BENCHMARK(BM_ChooseContext)->Arg(1000)->Arg(12)->Unit(benchmark::kMillisecond);

// The same library with only stop words: digests alone, no excerpt.
void BM_ChooseContextWithoutTerms(benchmark::State& state) {
    const auto& all = recordings();
    for (auto _ : state) {
        const auto context = MeetingLibraryContext::build(all, "what was it?");
        benchmark::DoNotOptimize(context.text.data());
    }
}
BENCHMARK(BM_ChooseContextWithoutTerms)->Unit(benchmark::kMillisecond);

void BM_FloorReadTheText(benchmark::State& state) {
    const auto& all = recordings();
    for (auto _ : state) {
        std::size_t found = 0;
        for (const auto& r : all)
            for (const std::string* text : {&r.title, &*r.summary, &*r.transcriptText})
                found += std::memchr(text->data(), '\n', text->size()) != nullptr;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FloorReadTheText)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nembit

BENCHMARK_MAIN();
