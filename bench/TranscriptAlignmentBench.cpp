// A transcript's word times following an edit of its text, as saving the transcript editor
// does (TranscriptAlignment::follow on the record): 10,000 and 100,000 timed words, with a
// misheard name corrected a few times, past a thousand differences (520 times), and in every
// eighth or tenth word; and a text rewritten in many places. The target: no slower than lining
// up to a thousand differences took (22 ms for 10,000 words, 58 ms for 100,000 on the machine
// it was measured on). The floor splits the two texts into their words, which any alignment
// does first.

#include "library/AudioRecordingSession.h"
#include "library/TranscriptAlignment.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace nembit {
namespace {

constexpr const char* kWords[] = {"we",      "should",   "ship",    "the",      "release",  "before",  "friday",
                                  "budget",  "customer", "roadmap", "question", "design",   "review",  "agree",
                                  "numbers", "quarter",  "team",    "follow",   "up",       "meeting", "priority",
                                  "launch",  "feedback", "server",  "timeline", "contract", "hiring",  "metrics"};

struct Edit {
    AudioRecordingSession record;
    std::string before;
};

// `words` timed words; the name "Jon" stands every `every` words, and `corrected` of them read "John".
Edit edited(int words, int every, int corrected) {
    std::mt19937 random(7);
    Edit e;
    std::vector<WordTimestamp> timed;
    std::vector<std::string> text;
    double t = 0;
    for (int i = 0; i < words; ++i) {
        text.push_back(i % every == every / 2 ? "Jon" : kWords[random() % std::size(kWords)]);
        timed.push_back({text.back(), t, t + 0.3, 0.9f});
        t += 0.35;
    }
    for (std::size_t i = 0; i < text.size(); ++i) e.before += (i ? " " : "") + text[i];
    int done = 0;
    for (std::string& w : text)
        if (w == "Jon" && done < corrected) w = "John", ++done;
    std::string after;
    for (std::size_t i = 0; i < text.size(); ++i) after += (i ? " " : "") + text[i];
    e.record.transcriptText = after;
    e.record.wordTimestamps = std::move(timed);
    return e;
}

// Each run on a fresh copy of the record, made and let go outside the timing.
void timeFollowing(benchmark::State& state, const Edit& e) {
    std::optional<AudioRecordingSession> record;
    for (auto _ : state) {
        state.PauseTiming();
        record.emplace(e.record);
        state.ResumeTiming();
        TranscriptAlignment::follow(*record, e.before);
        benchmark::DoNotOptimize(record->wordTimestamps);
    }
}

void BM_FollowAnEdit(benchmark::State& state) {
    const int words = int(state.range(0));
    const Edit e = edited(words, int(state.range(2)), int(state.range(1)));
    timeFollowing(state, e);
}
// {words, corrections, a name every n words}
BENCHMARK(BM_FollowAnEdit)
    ->Args({10000, 5, 8})
    ->Args({10000, 520, 8})
    ->Args({10000, 1000, 10})
    ->Args({100000, 5, 8})
    ->Args({100000, 520, 8})
    ->Args({100000, 10000, 10})
    ->Unit(benchmark::kMillisecond);

// The worst for the walk: every other stretch of 400 words rewritten, 100,000 words in all.
void BM_FollowARewriteInManyPlaces(benchmark::State& state) {
    Edit e = edited(100000, 8, 0);
    std::string after;
    std::size_t word = 0;
    for (std::string_view w : TranscriptAlignment::pieces(e.before)) {
        const bool rewritten = (word / 400) % 2 == 1;
        after += (word ? " " : "") + (rewritten ? std::string(kWords[(word * 7) % std::size(kWords)]) + "s" : std::string(w));
        ++word;
    }
    e.record.transcriptText = after;
    timeFollowing(state, e);
}
BENCHMARK(BM_FollowARewriteInManyPlaces)->Unit(benchmark::kMillisecond);

void BM_FloorSplitIntoWords(benchmark::State& state) {
    const Edit e = edited(int(state.range(0)), 8, 520);
    for (auto _ : state) {
        benchmark::DoNotOptimize(TranscriptAlignment::pieces(e.before));
        benchmark::DoNotOptimize(TranscriptAlignment::pieces(*e.record.transcriptText));
    }
}
BENCHMARK(BM_FloorSplitIntoWords)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nembit

BENCHMARK_MAIN();
