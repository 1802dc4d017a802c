// The Whisper runtime at the base model's shape (random weights: the work does not depend on
// their values) over a 30-second window: the encoder, and one decoded token with the key/value
// cache a few dozen tokens deep, on one thread and on eight. Each figure also prints its ratio to
// the reference runtime on this machine class and the process's peak memory.

#include "platform/speech/whisper/WhisperKernels.h"
#include "platform/speech/whisper/WhisperLogMel.h"
#include "platform/speech/whisper/WhisperModel.h"
#include "platform/speech/whisper/WhisperThreadPool.h"

#include "platform/speech/whisper/WhisperModelWriter.h" // from tests/

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace nembit {
namespace {

namespace fs = std::filesystem;

test::TinyWhisperSpec baseShape() {
    test::TinyWhisperSpec s;
    s.state = 512;
    s.heads = 8;
    s.audioLayers = 6;
    s.textLayers = 6;
    s.textCtx = 448;
    s.matrices = GgmlType::F16;
    return s;
}

const fs::path& modelPath() {
    static const fs::path path = [] {
        fs::path p = fs::temp_directory_path() / ("nembit-whisper-bench-" + std::to_string(::getpid()) + ".bin");
        std::ofstream(p, std::ios::binary) << test::tinyWhisperModel(baseShape()).bytes;
        std::atexit([] { fs::remove(modelPath()); });
        return p;
    }();
    return path;
}

double peakMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

std::vector<float> speechLikeWindow(const GgmlModelFile& file, WhisperThreadPool& pool) {
    std::vector<float> samples(30 * 16000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * float(std::sin(double(i) * 0.05) * std::sin(double(i) * 0.0007));
    return WhisperLogMel(samples, file.melFilters(), file.melBins(), pool).window(0);
}

// Seconds per iteration divided by the reference's.
void reportAgainst(benchmark::State& state, double referenceSeconds) {
    state.SetLabel(WhisperKernels::best().name);
    state.counters["ratio_to_reference"] =
        benchmark::Counter(double(state.iterations()) * referenceSeconds,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["model_file_MB"] = double(fs::file_size(modelPath())) / (1024.0 * 1024.0);
}

void BM_EncodeThirtySeconds(benchmark::State& state) {
    const int threads = int(state.range(0));
    WhisperThreadPool pool(threads);
    WhisperModel model(modelPath(), pool);
    auto mel = speechLikeWindow(model.file(), pool);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.encode(mel));
    reportAgainst(state, threads == 1 ? 3.4 : 0.70); // the reference's seconds
}

void BM_DecodeOneToken(benchmark::State& state) {
    const int threads = int(state.range(0));
    WhisperThreadPool pool(threads);
    WhisperModel model(modelPath(), pool);
    auto decoderState = model.newState();
    model.setAudio(decoderState, model.encode(speechLikeWindow(model.file(), pool)));
    std::vector<int> prompt(32, 50257 + 1);
    prompt[0] = 50257;
    model.decode(decoderState, prompt, 0);
    int past = int(prompt.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.decode(decoderState, {440}, past));
        if (++past >= 120)
            past = int(prompt.size());
    }
    reportAgainst(state, threads == 1 ? 0.020 : 0.0044); // the reference's seconds
}

BENCHMARK(BM_EncodeThirtySeconds)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DecodeOneToken)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace
} // namespace nembit

BENCHMARK_MAIN();
