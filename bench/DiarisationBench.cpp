// Who-said-what over a 10-minute recording of three flite voices taking turns (awb, slt, rms),
// on all cores: the real-time factor is the time taken over 600 s. And the speech gate with the
// transcript clean-up over an hour of recogniser passages.

#include "platform/speech/diarisation/SpeakerDiariser.h"
#include "transcription/DictationCleanup.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "transcription/SpeechGate.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace nembit {
namespace {

namespace fs = std::filesystem;

const std::vector<float>& tenMinutesOfThreeVoices() {
    static const std::vector<float> samples = [] {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/nembit-diarisation-bench-XXXXXX";
        const fs::path dir = ::mkdtemp(pattern);
        const char* voices[] = {"awb", "slt", "rms"};
        const char* lines[] = {"good morning everyone, thank you all for joining the weekly planning call today",
                               "I have two updates, one about the budget and one about the hiring plan for spring",
                               "before we start, could someone please share the agenda and the notes from last week"};
        std::vector<std::vector<float>> turns;
        for (int v = 0; v < 3; ++v)
            for (int l = 0; l < 3; ++l) {
                const fs::path raw = dir / ("t" + std::to_string(v * 3 + l) + ".raw.wav");
                const fs::path wav = dir / ("t" + std::to_string(v * 3 + l) + ".wav");
                // flite speaks at the voice's own rate and sox converts the result to 16 kHz mono
                // 16-bit. The && makes a failure of either give a non-zero status. The spoken
                // lines are in single quotes, so they must not contain an apostrophe.
                const std::string speak = std::string("flite -voice ") + voices[v] + " -t '" + lines[l] + "' -o '" +
                                          raw.string() + "' && sox '" + raw.string() + "' -r 16000 -c 1 -b 16 '" +
                                          wav.string() + "'";
                if (std::system(speak.c_str()) != 0) throw std::runtime_error("flite or sox failed");
                // Turns are stored voice by voice, so line l of voice v is at v * 3 + l. The
                // mixing loop below relies on that order.
                turns.push_back(OnDeviceSpeechEngine::loadSamples(wav).value());
            }
        fs::remove_all(dir);
        std::vector<float> all;
        // Whole turns are added until there are at least 9,600,000 samples. The last one may run
        // over, and the resize after the loop trims it.
        for (size_t i = 0; all.size() < 600 * 16000; ++i) {
            // For i = 0, 1, 2, 3, 4 this picks turns 0, 3, 6, 1, 4: neighbouring turns always
            // differ in voice, and the sequence repeats after nine.
            const auto& t = turns[(i % 3) * 3 + (i / 3) % 3]; // voices in turn, their lines rotating
            all.insert(all.end(), t.begin(), t.end());
        }
        all.resize(600 * 16000);
        return all;
    }();
    return samples;
}

void BM_DiariseTenMinutesThreeVoices(benchmark::State& state) {
    const auto& samples = tenMinutesOfThreeVoices();
    // Built once outside the loop, so its construction is not part of the time.
    SpeakerDiariser diariser;
    size_t speakers = 0;
    for (auto _ : state) {
        auto turns = diariser.diarise(samples);
        // Speakers are counted as the highest index plus one, so indexes 0 to 2 give 3. Starting
        // from -1 makes an empty result count as 0.
        int most = -1;
        for (const auto& t : turns) most = std::max(most, t.speaker);
        speakers = size_t(most + 1);
        benchmark::DoNotOptimize(turns);
    }
    // Reported only: a count other than three does not fail the run.
    state.counters["speakers"] = double(speakers);
    state.counters["audio_s"] = double(samples.size()) / 16000.0;
}
// Wall time, since the work is spread over cores. A result of 30,000 ms would be a real-time
// factor of 0.05.
BENCHMARK(BM_DiariseTenMinutesThreeVoices)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// An hour of passages as the recogniser gives them: one every 5 s, a tenth of them dropped.
std::vector<DictationCleanup::SpeechGate::Passage> anHourOfPassages() {
    std::vector<DictationCleanup::SpeechGate::Passage> passages;
    // 720 passages of 5 s make 3,600 s.
    for (int i = 0; i < 720; ++i) {
        DictationCleanup::SpeechGate::Passage p;
        p.text = " So the launch date moved by one week (inaudible) because the supplier is late , and we need the "
                 "extra days for testing anyway .";
        p.seconds = 5;
        // Passages 0, 10, 20 and so on, 72 in all, get both a high no-speech probability and a low
        // average log probability.
        p.noSpeechProb = i % 10 == 0 ? 0.9f : 0.05f;
        p.avgLogprob = i % 10 == 0 ? -1.4f : -0.3f;
        p.compressionRatio = 1.3f;
        // The last of the 22 words starts at 4.2 s and ends at 4.38 s, so a passage's words stay
        // inside its own 5 s.
        for (int w = 0; w < 22; ++w) p.words.push_back({" word", i * 5.0 + w * 0.2, i * 5.0 + w * 0.2 + 0.18, 0.9f});
        passages.push_back(std::move(p));
    }
    return passages;
}

// The passages are const and built before the loop, so each iteration filters the same input. The
// clean-up gets only the text the gate let through.
void BM_SpeechGateAndCleanUpOneHour(benchmark::State& state) {
    const auto passages = anHourOfPassages();
    for (auto _ : state) {
        auto filtered = DictationCleanup::SpeechGate::filter(passages);
        auto text = DictationCleanup::spokenText(filtered.text);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_SpeechGateAndCleanUpOneHour)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nembit

BENCHMARK_MAIN();
