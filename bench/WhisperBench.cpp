// The Whisper runtime at the base model's shape (random weights: the work does not depend on
// their values) over a 30-second window: the encoder, and one decoded token with the key/value
// cache a few dozen tokens deep, on one thread and on eight, with f16, 8-bit and 5-bit weights.
// Between two tokens the calling thread does what a transcription does there, untimed: it turns
// the logits into log-probabilities, alone, as the pool's workers wait. Each figure also prints the
// process's peak memory. At the end the run prints, per stage and type, eight threads' time over
// one thread's (medians of the repetitions, with their least and most), against the targets: 0.22
// for the encoder, 0.3 for a token. Beside them it prints the same ratio for a pass that only reads
// memory: a token reads each weight once, so that ratio is about the best its threads can reach here.

#include "platform/speech/whisper/WhisperKernels.h"
#include "platform/speech/whisper/WhisperLogMel.h"
#include "platform/speech/whisper/WhisperModel.h"
#include "platform/speech/whisper/WhisperThreadPool.h"

#include "support/WhisperModelWriter.h" // from tests/

#include "BenchFolder.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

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
        path = bench::workFolder() / ("base-" + std::to_string(int(matrices)) + ".bin");
        std::ofstream(path, std::ios::binary) << test::tinyWhisperModel(baseShape(matrices)).bytes;
    }
    return path;
}

const char* typeName(GgmlType type) {
    return type == GgmlType::F16 ? "f16" : type == GgmlType::Q8_0 ? "q8_0" : type == GgmlType::Q5_0 ? "q5_0" : "f32";
}

// Seconds per iteration of each repetition, by stage, type and threads.
using Figure = std::tuple<std::string, GgmlType, int>;
std::map<Figure, std::vector<double>>& figures() {
    static std::map<Figure, std::vector<double>> all;
    return all;
}

// The console's report, keeping each finished repetition's time per iteration.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    FigureReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            int type = 0, threads = 0;
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0 ||
                std::sscanf(run.run_name.args.c_str(), "type:%d/threads:%d", &type, &threads) != 2)
                continue;
            const std::string& name = run.run_name.function_name;
            const std::string stage = name == "BM_EncodeThirtySeconds" ? "encode"
                                      : name == "BM_ReadMemory"        ? "memory"
                                                                       : "decode";
            figures()[{stage, GgmlType(type), threads}].push_back(run.real_accumulated_time /
                                                                  double(run.iterations));
        }
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void printRatios() {
    const auto one = figures().find({"memory", GgmlType::F32, 1}), eight = figures().find({"memory", GgmlType::F32, 8});
    if (one != figures().end() && eight != figures().end())
        std::printf("reading memory alone: 1 thread %.2f ms, 8 threads %.2f ms (medians); 8 over 1 = %.3f\n",
                    median(one->second) * 1e3, median(eight->second) * 1e3,
                    median(eight->second) / median(one->second));
    for (const auto& [stage, target] : {std::pair{"encode", 0.22}, {"decode", 0.3}}) {
        for (GgmlType type : {GgmlType::F16, GgmlType::Q8_0, GgmlType::Q5_0}) {
            const auto one = figures().find({stage, type, 1}), eight = figures().find({stage, type, 8});
            if (one == figures().end() || eight == figures().end())
                continue;
            auto [lowOne, highOne] = std::minmax_element(one->second.begin(), one->second.end());
            auto [lowEight, highEight] = std::minmax_element(eight->second.begin(), eight->second.end());
            const double ratio = median(eight->second) / median(one->second);
            std::printf("%s %-4s: 1 thread %.2f/%.2f/%.2f ms, 8 threads %.2f/%.2f/%.2f ms (min/median/max of %zu); "
                        "8 over 1 = %.3f (target <= %.2f)%s\n",
                        stage, typeName(type), *lowOne * 1e3, median(one->second) * 1e3, *highOne * 1e3,
                        *lowEight * 1e3, median(eight->second) * 1e3, *highEight * 1e3, eight->second.size(), ratio,
                        target, ratio <= target ? "" : "  MISSED");
        }
    }
}

// What a transcription does with a token's logits before it asks for the next: their
// log-probabilities, on the calling thread.
void logProbabilities(const std::vector<float>& logits, std::vector<float>& out) {
    const float top = *std::max_element(logits.begin(), logits.end());
    double sum = 0;
    for (float v : logits)
        sum += std::exp(double(v - top));
    const float log = top + float(std::log(sum));
    out.resize(logits.size());
    for (size_t i = 0; i < logits.size(); ++i)
        out[i] = logits[i] - log;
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
    const auto matrices = GgmlType(state.range(0));
    const int threads = int(state.range(1));
    WhisperThreadPool pool(threads);
    WhisperModel model(modelPath(matrices), pool);
    auto mel = speechLikeWindow(model.file(), pool);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.encode(mel));
    reportMemory(state, matrices);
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
    std::vector<float> logProbs;
    int past = int(prompt.size());
    for (auto _ : state) {
        const auto logits = model.decode(decoderState, {440}, past);
        if (++past >= 120)
            past = int(prompt.size());
        state.PauseTiming();
        logProbabilities(logits, logProbs);
        benchmark::DoNotOptimize(logProbs.data());
        state.ResumeTiming();
    }
    reportMemory(state, matrices);
}

// One pass over 256 MB, far more than the caches hold, cut between the threads as a product's rows
// are; sixteen bytes a load into eight sums, so that one thread reads as fast as it can.
void BM_ReadMemory(benchmark::State& state) {
    using Lanes = uint64_t __attribute__((vector_size(16)));
    WhisperThreadPool pool(int(state.range(1)));
    std::vector<Lanes> memory((size_t(256) << 20) / sizeof(Lanes), Lanes{1, 1});
    constexpr int64_t kTasks = 64;
    const size_t slice = memory.size() / kTasks;
    std::vector<uint64_t> sums(kTasks);
    for (auto _ : state) {
        pool.parallelFor(kTasks, [&](int64_t task, int) {
            const Lanes* p = memory.data() + size_t(task) * slice;
            Lanes a{}, b{}, c{}, d{}, e{}, f{}, g{}, h{};
            for (size_t i = 0; i < slice; i += 8) {
                a += p[i];
                b += p[i + 1];
                c += p[i + 2];
                d += p[i + 3];
                e += p[i + 4];
                f += p[i + 5];
                g += p[i + 6];
                h += p[i + 7];
            }
            a += b + c + d + e + f + g + h;
            sums[size_t(task)] = a[0] + a[1];
        });
        benchmark::DoNotOptimize(sums.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(memory.size() * sizeof(Lanes)));
}

void typesAndThreads(benchmark::internal::Benchmark* b) {
    b->ArgNames({"type", "threads"});
    for (GgmlType type : {GgmlType::F16, GgmlType::Q8_0, GgmlType::Q5_0})
        for (int threads : {1, 8})
            b->Args({int(type), threads});
}

BENCHMARK(BM_EncodeThirtySeconds)->Apply(typesAndThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DecodeOneToken)->Apply(typesAndThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ReadMemory)
    ->ArgNames({"type", "threads"})
    ->Args({int(GgmlType::F32), 1})
    ->Args({int(GgmlType::F32), 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

} // namespace
} // namespace nembit

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    nembit::FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    nembit::printRatios();
    benchmark::Shutdown();
    return 0;
}
