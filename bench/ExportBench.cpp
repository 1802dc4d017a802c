// The exports of a three-hour meeting: 27,000 timed words in 1,500 speaker
// turns with notes. Floor: copying the same number of output bytes.
#include "library/AudioRecordingSession.h"
#include "outputs/JSONExport.h"
#include "outputs/MarkdownExport.h"
#include "outputs/PDFExport.h"
#include "outputs/SubtitleExport.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace nembit {
namespace {

// Built on first use and shared by every benchmark here, so all formats render the same session,
// random ids included.
const AudioRecordingSession& threeHourMeeting() {
    static const AudioRecordingSession r = [] {
        AudioRecordingSession s;
        s.id = Uuid::random();
        s.title = "Quarterly planning";
        s.duration = 3 * 3600;
        s.sourceDeviceName = "Microphone";
        s.category = "Team meeting";
        s.summary = "The team agreed the budget and the hiring plan.";
        s.keyDecisions = std::vector<std::string>{"Budget approved", "Hiring waits"};
        std::vector<WordTimestamp> words;
        std::vector<SpeakerSegment> segments;
        const char* vocabulary[] = {"we", "should", "ship", "the", "budget", "review", "before", "friday", "[noise]"};
        double t = 0;
        std::string transcript;
        // 27,000 words at 0.4 s each fill the 10,800 s of the duration. One round of the nine
        // words is 55 characters with spaces, so the transcript comes to 165,000.
        for (int i = 0; i < 27000; ++i) {
            words.push_back({vocabulary[i % 9], t, t + 0.3, 0.9f});
            transcript += vocabulary[i % 9];
            transcript += ' ';
            t += 0.4;
        }
        // Turns start every 7.2 s, and the last ends at 10,799.8 s, inside the meeting. Each takes
        // the next 100 characters, 150,000 in all. That must stay within the transcript's length,
        // because substr throws when its start lies past the end. The cuts ignore word boundaries.
        for (int i = 0; i < 1500; ++i)
            segments.push_back(SpeakerSegment::make(Uuid::random(), "Speaker " + std::to_string(i % 4 + 1), std::nullopt,
                                                    i * 7.2, i * 7.2 + 7, transcript.substr(size_t(i) * 100, 100)));
        s.wordTimestamps = std::move(words);
        s.speakerSegments = std::move(segments);
        // Moved only now, because the segment loop above still slices the transcript.
        s.transcriptText = std::move(transcript);
        return s;
    }();
    return r;
}

template <typename Render>
void run(benchmark::State& state, Render render) {
    const AudioRecordingSession& r = threeHourMeeting();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out = render(r);
        // The last iteration's size stands for all of them in the throughput figure.
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["bytes"] = double(bytes);
}

void BM_Srt(benchmark::State& state) { run(state, SRTExport::render); }
void BM_WebVtt(benchmark::State& state) { run(state, WebVTTExport::render); }
void BM_Markdown(benchmark::State& state) { run(state, MarkdownExport::render); }
// Building the Document from the session is timed along with encoding it.
void BM_Json(benchmark::State& state) {
    run(state, [](const AudioRecordingSession& r) { return JSONExport::encode(JSONExport::Document(r)); });
}
void BM_Pdf(benchmark::State& state) { run(state, PDFExport::data); }

// The floor: the Markdown's bytes copied into a fresh string.
void BM_FloorCopyMarkdownBytes(benchmark::State& state) {
    // Rendered before the loop, so only the copying is timed.
    const std::string source = MarkdownExport::render(threeHourMeeting());
    for (auto _ : state) {
        // The constructor fills the string with zeros before memcpy overwrites them, so the floor
        // includes an allocation and two passes over the memory.
        std::string out(source.size(), '\0');
        std::memcpy(out.data(), source.data(), source.size());
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_Srt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebVtt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Markdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Json)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FloorCopyMarkdownBytes)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nembit

BENCHMARK_MAIN();
