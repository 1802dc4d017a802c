// One keystroke's notes search over a heavy library: 1,000 recordings, each a
// 45-minute meeting of about 6,000 transcript words with a summary, a calendar
// title and eight to-dos (about 6 million words in all). The floor is one
// pass of memchr over the same folded bytes.

#include "library/LocaleSearch.h"
#include "library/NotesSearch.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace nembit {
namespace {

// Enough different words that most queries are rare, as in real speech.
std::vector<std::string> vocabulary(std::mt19937_64& random) {
    static const char* kSyllables[] = {"ka", "lo", "mi",  "ne",  "ta",  "ri",  "so",  "vu",  "pe",  "da",
                                       "gi", "fo", "bre", "sta", "qui", "ner", "lan", "dor", "mek", "zul"};
    std::vector<std::string> words;
    for (int i = 0; i < 20000; ++i) {
        std::string w;
        const int parts = 1 + static_cast<int>(random() % 3);
        for (int p = 0; p < parts; ++p) w += kSyllables[random() % std::size(kSyllables)];
        if (random() % 10 == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
        words.push_back(std::move(w));
    }
    words.push_back("café");
    words.push_back("naïve");
    return words;
}

std::string sentence(std::mt19937_64& random, const std::vector<std::string>& words, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (!out.empty()) out += ' ';
        out += words[random() % words.size()];
    }
    return out;
}

const std::vector<AudioRecordingSession>& library() {
    static const std::vector<AudioRecordingSession> recordings = [] {
        std::mt19937_64 random(7);
        const auto words = vocabulary(random);
        std::vector<AudioRecordingSession> out;
        out.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            AudioRecordingSession r;
            r.id = Uuid::random();
            r.title = "Weekly planning " + std::to_string(i);
            r.category = "Meeting";
            r.summary = sentence(random, words, 180);
            r.transcriptText = sentence(random, words, 6000);
            if (i % 333 == 0) *r.transcriptText += " the quokka budget";
            r.calendarEventTitle = "Weekly planning";
            std::vector<ActionItem> items;
            for (int a = 0; a < 8; ++a)
                items.push_back({Uuid::random(), sentence(random, words, 6), std::string("Bo Diaz"), std::nullopt,
                                 false, std::nullopt, std::nullopt, std::nullopt});
            r.actionItems = std::move(items);
            out.push_back(std::move(r));
        }
        return out;
    }();
    return recordings;
}

const NotesSearchIndex& index() {
    static const NotesSearchIndex built = [] {
        NotesSearchIndex i;
        i.refresh(library());
        return i;
    }();
    return built;
}

void keystroke(benchmark::State& state, const char* query) {
    const auto& searchIndex = index();
    std::size_t hits = 0;
    for (auto _ : state) {
        const auto matches = searchIndex.matching(query);
        hits = static_cast<std::size_t>(std::count(matches.begin(), matches.end(), true));
        benchmark::DoNotOptimize(hits);
    }
    state.counters["recordings matched"] = static_cast<double>(hits);
}

// A word no recording holds: every byte of the library is scanned.
void BM_Keystroke_NoMatch(benchmark::State& state) { keystroke(state, "xylophone"); }
// A rare word, found at the very end of a few transcripts.
void BM_Keystroke_Rare(benchmark::State& state) { keystroke(state, "Quokka"); }
// An accented word: hits must end on whole characters.
void BM_Keystroke_Accented(benchmark::State& state) { keystroke(state, "Café"); }
// A common fragment: found early in every recording.
void BM_Keystroke_Common(benchmark::State& state) { keystroke(state, "ka"); }

// After the user edits one recording, only that one is folded again.
void BM_RefreshAfterOneEdit(benchmark::State& state) {
    NotesSearchIndex searchIndex;
    auto recordings = library();
    searchIndex.refresh(recordings);
    int n = 0;
    for (auto _ : state) {
        recordings[500].title = "Weekly planning, edited " + std::to_string(++n);
        searchIndex.refresh(recordings);
    }
}

// The floor: one pass over as many folded bytes as the library holds.
void BM_Floor_ScanTheSameBytes(benchmark::State& state) {
    std::string corpus;
    const auto& search = LocaleSearch::current();
    for (const auto& r : library()) {
        corpus += search.fold(r.title);
        corpus += search.fold(*r.summary);
        corpus += search.fold(*r.transcriptText);
        corpus += search.fold(*r.calendarEventTitle);
        for (const auto& a : *r.actionItems) corpus += search.fold(a.task) + search.fold(*a.assignee);
    }
    state.counters["MB"] = static_cast<double>(corpus.size()) / 1e6;
    for (auto _ : state) benchmark::DoNotOptimize(std::memchr(corpus.data(), '\x01', corpus.size()));
}

} // namespace
} // namespace nembit

using namespace nembit;
BENCHMARK(BM_Keystroke_NoMatch)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_Keystroke_Rare)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_Keystroke_Accented)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_Keystroke_Common)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_RefreshAfterOneEdit)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_Floor_ScanTheSameBytes)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly()
    ->UseRealTime();

BENCHMARK_MAIN();
