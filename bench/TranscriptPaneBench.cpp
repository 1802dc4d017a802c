// The transcript tab over a three-hour meeting of 2,000 speaker turns (about
// 30,000 words). Opening: the pane built, given the recording, laid out in the
// screen's scroll area with rows made only for what is on screen, and its first
// frame drawn; the target is 200 ms. Following: one position of the player
// published and the current rows marked; the target is 1 ms a tick. The floors
// are a copy of the recording (all the pane must at least take in) and a bare
// pass comparing every turn's times with the position.

#include "HeavyLibrary.h"
#include "ui/recording/DetailPlayback.h"
#include "ui/transcript/TranscriptRows.h"
#include "ui/transcript/TranscriptSection.h"

#include <QApplication>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include <random>

namespace nembit {
namespace {

constexpr int kTurns = 2000;
constexpr double kHours = 3;

const AudioRecordingSession& meeting() {
    static const AudioRecordingSession recording = [] {
        std::mt19937_64 random(20);
        AudioRecordingSession r;
        r.id = bench::seededUuid(random);
        r.title = "Quarterly planning";
        r.duration = kHours * 3600;
        std::vector<SpeakerSegment> turns;
        std::string all;
        const double step = r.duration / kTurns;
        for (int i = 0; i < kTurns; ++i) {
            std::string text;
            const int words = 4 + int(random() % 26);
            for (int w = 0; w < words; ++w) text += (w ? " " : "") + std::string(bench::kWords[random() % std::size(bench::kWords)]);
            turns.push_back(SpeakerSegment::make(bench::seededUuid(random), "Speaker " + std::to_string(1 + random() % 6),
                                                 std::nullopt, i * step, (i + 1) * step, text));
            all += (i ? " " : "") + text;
        }
        r.speakerSegments = std::move(turns);
        r.transcriptText = std::move(all);
        return r;
    }();
    return recording;
}

struct Screen {
    DetailPlayback playback;
    QScrollArea area;
    TranscriptSection* pane;

    Screen() {
        // Opening and following never reach the store.
        pane = new TranscriptSection({nullptr, &playback, nullptr, nullptr, {}, {}});
        area.setWidgetResizable(true);
        area.setWidget(pane);
        area.resize(900, 700);
        area.show();
    }
};

void BM_OpenThreeHourTranscript(benchmark::State& state) {
    const AudioRecordingSession& recording = meeting();
    std::size_t rows = 0;
    {
        // The first window of the process loads the fonts; that is the app's start, not the pane's.
        Screen warm;
        warm.pane->present(recording);
        QApplication::processEvents();
    }
    for (auto _ : state) {
        Screen screen;
        screen.pane->present(recording);
        QApplication::processEvents();
        screen.pane->rows()->layoutVisible();
        // The first frame drawn.
        benchmark::DoNotOptimize(screen.area.grab());
        rows = screen.pane->rows()->liveRows().size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows_built"] = double(rows);
}
BENCHMARK(BM_OpenThreeHourTranscript)->Unit(benchmark::kMillisecond);

void BM_FloorCopyRecording(benchmark::State& state) {
    const AudioRecordingSession& recording = meeting();
    for (auto _ : state) {
        AudioRecordingSession copy = recording;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_FloorCopyRecording)->Unit(benchmark::kMillisecond);

void BM_FollowOneTick(benchmark::State& state) {
    Screen screen;
    screen.pane->present(meeting());
    QApplication::processEvents();
    screen.playback.load("/nonexistent/meeting.m4a", meeting().duration);
    double t = 0;
    for (auto _ : state) {
        // A tick of the player: 0.1 s on, the current turn changing now and then.
        t += 0.1;
        if (t > meeting().duration) t = 0;
        screen.playback.seek(t);
    }
}
BENCHMARK(BM_FollowOneTick)->Unit(benchmark::kMicrosecond);

void BM_FloorCompareEveryTurn(benchmark::State& state) {
    const std::vector<SpeakerSegment>& turns = *meeting().speakerSegments;
    double t = 0;
    for (auto _ : state) {
        t += 0.1;
        int current = 0;
        for (const SpeakerSegment& s : turns) current += s.startTime <= t && t <= s.endTime;
        benchmark::DoNotOptimize(current);
    }
}
BENCHMARK(BM_FloorCompareEveryTurn)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace nembit

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
