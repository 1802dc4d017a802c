// Import of a one-hour m4a against the floor: the ffmpeg command line decoding
// the same file to 16 kHz mono.
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/AudioFileImporter.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingStore.h"
#include "library/NoteGenerator.h"
#include "platform/secrets/MemorySecretBackend.h"

#include "HourLongAudio.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
using namespace nembit;

namespace {

using bench::hourLongM4a;
using bench::workFolder;

// It sends the samples to /dev/null, so the figure covers demuxing, decoding and resampling but no
// disk writes.
void BM_FfmpegDecodeTo16kMono(benchmark::State& state) {
    // The path sits in single quotes for the shell, so it must not contain one itself. With
    // -nostdin ffmpeg does not read the terminal, and -y settles the overwrite question in
    // advance, so no prompt can stall a run.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -i '" + hourLongM4a().string() +
                                "' -ar 16000 -ac 1 -f s16le -y /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
}

void BM_ImportCopyAndMeasure(benchmark::State& state) {
    SystemClock clock;
    const fs::path recordings = workFolder() / "Recordings";
    for (auto _ : state) {
        const auto prepared = AudioFileImporter::prepareCopy(hourLongM4a(), recordings, clock);
        benchmark::DoNotOptimize(prepared.waveform);
        // Deleting the copy is kept out of the timing, and each iteration starts without the copy
        // the last one made.
        state.PauseTiming();
        fs::remove(prepared.copy);
        state.ResumeTiming();
    }
}

// The note pipeline answers at once, so the whole import is what is timed.
class InstantNotes final : public NoteGenerator {
public:
    // Both callbacks run before this returns, transcription first and outcome second. The first is
    // optional and is tested before the call.
    void generate(Request request, Progress, std::function<void(Outcome)> done) override {
        if (request.transcribed) request.transcribed(Transcription{});
        done(Outcome{});
    }
    void transcribe(TranscribeRequest, Progress, std::function<void(Transcription)> done) override {
        done(Transcription{});
    }
    void writeNotes(Transcription, NotesRequest, Progress, std::function<void(Outcome)> done) override {
        done(Outcome{});
    }
    void applyTranscription(const Transcription&, AudioRecordingSession&) const override {}
    void applyNotes(const Outcome&, AudioRecordingSession&) const override {}
};

// The whole import: copy, measure, add to a real store, save the outcome.
void BM_ImportFile(benchmark::State& state) {
    // Declared first so that it is destroyed last, after the store, tracker and importer below it.
    // They are built once, outside the timing, and shared by all iterations.
    ManualExecutor main;
    Executor::setMain(&main);
    const AppPaths paths = AppPaths::underRoot(workFolder() / "library");
    SystemClock clock;
    UserDefaults defaults{fs::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{}; }, clock};
    RecordingStore store{paths, clock, defaults};
    ProcessingTracker tracker;
    InstantNotes notes;
    AudioFileImporter importer{{paths.recordings(), store, tracker, notes, settings, clock, main, {}}};
    for (auto _ : state) {
        bool done = false;
        importer.importFile(hourLongM4a(), std::nullopt, {},
                            [&](std::optional<AudioRecordingSession> r, std::vector<std::string>, std::exception_ptr) {
                                done = r.has_value();
                            });
        // Queued main-thread work runs only here, so done is read after the drain. An import that
        // never called back counts as failed, like one that gave no recording.
        main.drain();
        if (!done) state.SkipWithError("the import failed");
    }
    // The global pointer must be cleared before the local executor it points to goes out of scope.
    Executor::setMain(nullptr);
}

} // namespace

BENCHMARK(BM_FfmpegDecodeTo16kMono)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ImportCopyAndMeasure)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ImportFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A main of its own lets hourLongM4a() run before any benchmark, so whatever its first call costs
// stays out of the timings.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    hourLongM4a();
    benchmark::RunSpecifiedBenchmarks();
    std::error_code ec;
    fs::remove_all(workFolder(), ec);
    return 0;
}
