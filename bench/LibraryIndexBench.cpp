// The library index at the size of a heavy user's library: each recording a
// 45-minute meeting with about 6,000 timed words, 60 speaker turns, a summary
// and to-dos (about 0.5 MB of JSON). Compares loading and a star toggle with
// the floor of reading and atomically writing the same bytes.

#include "base/AppPaths.h"
#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "library/IndexRecovery.h"
#include "library/RecordingIndexCodec.h"
#include "library/RecordingStore.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace nembit {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWords[] = {"we",      "should",   "ship",    "the",      "release",  "before",  "friday",
                                  "budget",  "customer", "roadmap", "question", "design",   "review",  "agree",
                                  "numbers", "quarter",  "team",    "follow",   "up",       "meeting", "priority",
                                  "launch",  "feedback", "server",  "timeline", "contract", "hiring",  "metrics"};

Uuid seededUuid(std::mt19937_64& random) {
    std::array<std::uint8_t, 16> bytes{};
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    return Uuid(bytes);
}

AudioRecordingSession heavyRecording(std::mt19937_64& random, const fs::path& recordings, int index) {
    AudioRecordingSession r;
    r.id = seededUuid(random);
    r.title = "Weekly planning " + std::to_string(index);
    r.createdAt = Date{780000000.0 + index * 86400.0 + 0.123};
    r.duration = 2700.5;
    r.sourceDeviceName = "Built-in Microphone and microphone";
    r.localAudioURL = recordings / ("Nembit_Live_" + std::to_string(1765000000 + index) + ".wav");
    r.fileSizeBytes = 86400044;
    r.category = "Meeting";
    r.calendarEventTitle = "Weekly planning";
    r.calendarAttendees = std::vector<std::string>{"Ana Lopez", "Bo Diaz", "Chen Wu"};
    const int wordCount = 6000;
    std::vector<WordTimestamp> words;
    words.reserve(wordCount);
    std::string transcript;
    double t = 0.2;
    for (int w = 0; w < wordCount; ++w) {
        const char* word = kWords[random() % std::size(kWords)];
        const double length = 0.2 + static_cast<double>(random() % 300) / 1000.0;
        words.push_back({word, t, t + length, static_cast<float>(random() % 1000) / 1000.0f});
        if (!transcript.empty()) transcript += ' ';
        transcript += word;
        t += length + 0.05;
    }
    std::vector<SpeakerSegment> segments;
    const int segmentCount = 60;
    for (int s = 0; s < segmentCount; ++s) {
        std::string text;
        for (int w = s * 100; w < (s + 1) * 100; ++w) {
            if (!text.empty()) text += ' ';
            text += words[w].word;
        }
        segments.push_back(SpeakerSegment::make(seededUuid(random), "Speaker " + std::to_string(s % 3 + 1),
                                                std::nullopt, words[s * 100].start, words[s * 100 + 99].end,
                                                std::move(text), std::nullopt, std::nullopt, Date{780000000.5}));
    }
    r.transcriptText = std::move(transcript);
    r.wordTimestamps = std::move(words);
    r.speakerSegments = std::move(segments);
    r.summary = std::string(1200, 'x');
    r.keyDecisions = std::vector<std::string>{"Ship on Friday", "Hire two engineers", "Move the review"};
    r.keyPoints = std::vector<std::string>{"Budget is on track", "Customers asked for exports"};
    std::vector<ActionItem> items;
    for (int a = 0; a < 8; ++a)
        items.push_back({seededUuid(random), "Follow up on item " + std::to_string(a), std::string("Bo Diaz"),
                         std::string("Friday"), a % 2 == 0, Date{780000001.25}, std::nullopt, std::nullopt});
    r.actionItems = std::move(items);
    r.templateSections = std::vector<TemplateSection>{
        {seededUuid(random), "Decisions", {"Ship on Friday", "Hire two engineers"}},
        {seededUuid(random), "Next steps", {"Send the notes", "Book the review"}}};
    std::vector<float> waveform;
    for (int b = 0; b < 36; ++b) waveform.push_back(0.12f + static_cast<float>(random() % 880) / 1000.0f);
    r.waveformSamples = std::move(waveform);
    return r;
}

// A generated library on disk, made once per size.
struct Library {
    fs::path root;
    std::int64_t fileSize = 0;
    std::string bytes;

    ~Library() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    AppPaths paths() const { return AppPaths::underRoot(root); }
    fs::path indexFile() const { return paths().documents() / RecordingStore::kIndexFileName; }
};

Library& library(int count) {
    static std::map<int, std::unique_ptr<Library>> made;
    auto& slot = made[count];
    if (slot) return *slot;
    slot = std::make_unique<Library>();
    std::string tmpl = (fs::temp_directory_path() / "nembit-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    slot->root = tmpl;
    std::mt19937_64 random(42 + static_cast<unsigned>(count));
    std::vector<RecordPiece> pieces;
    for (int i = 0; i < count; ++i)
        pieces.push_back(
            RecordPiece::owning(RecordingIndexCodec::encodeRecord(heavyRecording(random, slot->paths().recordings(), i))));
    std::string bytes;
    for (const auto part : RecordingIndexCodec::indexParts(pieces)) bytes += part;
    writeFileAtomically(slot->indexFile(), bytes);
    slot->fileSize = static_cast<std::int64_t>(bytes.size());
    slot->bytes = std::move(bytes);
    return *slot;
}

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return 0;
}

void setCounters(benchmark::State& state, const Library& lib) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * lib.fileSize);
    state.counters["file_MB"] = static_cast<double>(lib.fileSize) / 1e6;
}

void BM_ReadFloor(benchmark::State& state) {
    const auto& lib = library(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto bytes = readFileIfExists(lib.indexFile());
        benchmark::DoNotOptimize(bytes);
    }
    setCounters(state, lib);
}

// The same bytes through the index reader's own file read (large pages, no JSON work).
void BM_ReadFloorIndexReader(benchmark::State& state) {
    const auto& lib = library(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto bytes = RecordingIndexCodec::readFile(lib.indexFile());
        benchmark::DoNotOptimize(bytes);
    }
    setCounters(state, lib);
}

void BM_WriteFloor(benchmark::State& state) {
    const auto& lib = library(static_cast<int>(state.range(0)));
    const fs::path target = lib.root / "floor.json";
    for (auto _ : state) writeFileAtomically(target, lib.bytes);
    setCounters(state, lib);
}

void BM_LoadIndex(benchmark::State& state) {
    const auto& lib = library(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        IndexLoad load = readIndex(lib.indexFile(), Date{800000000});
        if (load.recordings.size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("short load");
        state.PauseTiming();
        load = IndexLoad{};
        state.ResumeTiming();
    }
    setCounters(state, lib);
}

// Peak memory of one load from a trimmed heap, over the file's size.
void BM_LoadPeakMemory(benchmark::State& state) {
    const auto& lib = library(static_cast<int>(state.range(0)));
    double peakOverFile = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = statusKilobytes("VmRSS");
        IndexLoad load = readIndex(lib.indexFile(), Date{800000000});
        const long peak = statusKilobytes("VmHWM");
        peakOverFile = std::max(peakOverFile, static_cast<double>(peak - before) * 1024.0 / lib.fileSize);
        benchmark::DoNotOptimize(load);
    }
    setCounters(state, lib);
    state.counters["peak_over_file"] = peakOverFile;
}

void BM_StarToggle(benchmark::State& state) {
    const auto& lib = library(static_cast<int>(state.range(0)));
    SystemClock clock;
    UserDefaults defaults{fs::path()};
    RecordingStore store(lib.paths(), clock, defaults);
    const Uuid id = store.recordings()[store.recordings().size() / 2].id;
    for (auto _ : state) store.toggleStar(id);
    setCounters(state, lib);
}

BENCHMARK(BM_ReadFloor)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadFloorIndexReader)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadIndex)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPeakMemory)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_WriteFloor)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StarToggle)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace nembit

BENCHMARK_MAIN();
