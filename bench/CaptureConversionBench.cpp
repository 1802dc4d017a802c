// The real-time path of system-audio capture: stereo 48 kHz float input
// converted to 16 kHz mono and mixed with a microphone series. The counter
// "audio_seconds_per_cpu_second" is how many seconds of audio one CPU second
// handles; "floor" copies the same bytes with no work on them.
#include "capture/DualAudioStreamMixer.h"
#include "platform/audio/MonoResampler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr double kInputRate = 48000;
constexpr std::size_t kFrames = 4800; // 100 ms buffers, as the sound server delivers them

std::vector<float> stereoTone() {
    std::vector<float> v(kFrames * 2);
    for (std::size_t i = 0; i < kFrames; ++i) v[2 * i] = v[2 * i + 1] = 0.5f * std::sin(0.0576f * i);
    return v;
}

void reportRate(benchmark::State& state) {
    const double audioSeconds = static_cast<double>(state.iterations()) * kFrames / kInputRate;
    state.counters["audio_seconds_per_cpu_second"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

void BM_ConvertAndMix(benchmark::State& state) {
    const bool withMicrophone = state.range(0) != 0;
    auto system = nembit::MonoResampler::make(kInputRate, 2);
    auto mic = nembit::MonoResampler::make(kInputRate, 2);
    nembit::DualAudioStreamMixer mixer(withMicrophone);
    const auto input = stereoTone();
    std::vector<float> converted(system->maxOutputFrames(kFrames)), chunk;
    chunk.reserve(16384);
    for (auto _ : state) {
        long n = system->convert(input.data(), kFrames, converted);
        mixer.addSystemSamples({converted.data(), static_cast<std::size_t>(n)}, chunk);
        benchmark::DoNotOptimize(chunk.data());
        if (withMicrophone) {
            n = mic->convert(input.data(), kFrames, converted);
            mixer.addMicrophoneSamples({converted.data(), static_cast<std::size_t>(n)}, chunk);
            benchmark::DoNotOptimize(chunk.data());
        }
    }
    reportRate(state);
}
BENCHMARK(BM_ConvertAndMix)->Arg(0)->Arg(1)->ArgName("with_microphone");

void BM_Floor_CopyOnly(benchmark::State& state) {
    const auto input = stereoTone();
    std::vector<float> out(input.size());
    for (auto _ : state) {
        std::memcpy(out.data(), input.data(), input.size() * sizeof(float));
        benchmark::DoNotOptimize(out.data());
    }
    reportRate(state);
}
BENCHMARK(BM_Floor_CopyOnly);

} // namespace

BENCHMARK_MAIN();
