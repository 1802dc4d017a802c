// The Whisper runtime at the base model's shape (random weights: the work does not depend on
// their values) over a 30-second window: the encoder, and one decoded token with the key/value
// cache a few dozen tokens deep, on one thread and on eight, with f16 and 5-bit weights. A decoded
// token is bound by reading the decoder's weights, so its figure prints its ratio to the floor
// taken in the same run: one plain pass over those same bytes on one thread, between every two
// tokens. Each figure also prints the process's peak memory.

#include "platform/speech/whisper/WhisperKernels.h"
#include "platform/speech/whisper/WhisperLogMel.h"
#include "platform/speech/whisper/WhisperModel.h"
#include "platform/speech/whisper/WhisperThreadPool.h"

#include "platform/speech/whisper/WhisperModelWriter.h" // from tests/

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace nembit {
namespace {

namespace fs = std::filesystem;

test::TinyWhisperSpec baseShape(GgmlType matrices) {
    test::TinyWhisperSpec s;
    s.state = 512;
    s.heads = 8;
    s.audioLayers = 6;
    s.textLayers = 6;
    s.textCtx = 448;
    s.matrices = matrices;
    return s;
}

const fs::path& modelPath(GgmlType matrices) {
    static std::map<GgmlType, fs::path> paths;
    auto& path = paths[matrices];
    if (path.empty()) {
        path = fs::temp_directory_path() / ("nembit-whisper-bench-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(int(matrices)) + ".bin");
        std::ofstream(path, std::ios::binary) << test::tinyWhisperModel(baseShape(matrices)).bytes;
        static const bool cleanUp = [] {
            std::atexit([] {
                for (const auto& [type, file] : paths) fs::remove(file);
            });
            return true;
        }();
        (void)cleanUp;
    }
    return path;
}

// The weights a decoded token reads: every decoder tensor but the cross-attention keys and values,
// which are computed once per window.
std::vector<std::pair<const uint8_t*, size_t>> decoderWeights(const GgmlModelFile& file) {
    std::vector<std::pair<const uint8_t*, size_t>> spans;
    for (const auto& [name, tensor] : file.tensors()) {
        if (name.rfind("decoder.", 0) != 0 || name.find("cross_attn.key") != std::string::npos ||
            name.find("cross_attn.value") != std::string::npos)
            continue;
        spans.emplace_back(tensor.data, tensor.bytes);
    }
    return spans;
}

// The seconds of one plain pass over those bytes.
double plainPass(const std::vector<std::pair<const uint8_t*, size_t>>& spans) {
    const auto start = std::chrono::steady_clock::now();
    uint64_t sum = 0;
    for (const auto& [data, bytes] : spans) {
        size_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            uint64_t word;
            std::memcpy(&word, data + i, 8);
            sum += word;
        }
        for (; i < bytes; ++i) sum += data[i];
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

void reportMemory(benchmark::State& state, GgmlType matrices) {
    state.SetLabel(WhisperKernels::best().name);
    state.counters["peak_MB"] = peakMegabytes();
    state.counters["model_file_MB"] = double(fs::file_size(modelPath(matrices))) / (1024.0 * 1024.0);
}

void BM_EncodeThirtySeconds(benchmark::State& state) {
    const int threads = int(state.range(0));
    WhisperThreadPool pool(threads);
    WhisperModel model(modelPath(GgmlType::F16), pool);
    auto mel = speechLikeWindow(model.file(), pool);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.encode(mel));
    reportMemory(state, GgmlType::F16);
}

void BM_DecodeOneToken(benchmark::State& state) {
    const auto matrices = GgmlType(state.range(0));
    const int threads = int(state.range(1));
    WhisperThreadPool pool(threads);
    WhisperModel model(modelPath(matrices), pool);
    auto decoderState = model.newState();
    model.setAudio(decoderState, model.encode(speechLikeWindow(model.file(), pool)));
    std::vector<int> prompt(32, 50257 + 1);
    prompt[0] = 50257;
    model.decode(decoderState, prompt, 0);
    const auto weights = decoderWeights(model.file());
    plainPass(weights);
    // The floor is taken between the tokens, one pass per token, so that both see the machine's
    // memory as it is over the same seconds.
    double floorSeconds = 0;
    int past = int(prompt.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.decode(decoderState, {440}, past));
        if (++past >= 120)
            past = int(prompt.size());
        state.PauseTiming();
        floorSeconds += plainPass(weights);
        state.ResumeTiming();
    }
    reportMemory(state, matrices);
    state.counters["floor_ms"] = floorSeconds / double(state.iterations()) * 1e3;
    // Seconds of the tokens over the floor's seconds.
    state.counters["ratio_to_floor"] =
        benchmark::Counter(floorSeconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_EncodeThirtySeconds)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DecodeOneToken)
    ->ArgNames({"type", "threads"})
    ->Args({int(GgmlType::F16), 1})
    ->Args({int(GgmlType::F16), 8})
    ->Args({int(GgmlType::Q5_0), 1})
    ->Args({int(GgmlType::Q5_0), 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

} // namespace
} // namespace nembit

BENCHMARK_MAIN();
