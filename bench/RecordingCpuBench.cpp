// Recording a meeting through the real sources, the real coordinator and the
// private sound server that scripts/with-services.sh starts: the CPU this
// process spends per second of recording, in silence and with both sides
// speaking, over a floor of the same seconds with only the players running.
// Run it under the services:
//   dbus-run-session -- scripts/with-services.sh build/bench/nembit_bench_RecordingCpuBench
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "capture/LiveMicAudioProvider.h"
#include "capture/SystemAudioCaptureProvider.h"
#include "platform/audio/CapturePermissions.h"
#include "platform/audio/PulseConnection.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/TestEnvironment.h"
#include "support/TonePlayer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>

namespace nembit::test {
namespace {

constexpr auto kSeconds = std::chrono::seconds(8);

// Set when a recording could not be measured, so that the run ends in failure rather than in a
// report without its figures.
bool failed = false;

void fail(benchmark::State& state, const std::string& problem) {
    failed = true;
    state.SkipWithError(problem.c_str());
}

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Runs the main executor for the bench's seconds; answers the process's and
// the main thread's CPU seconds spent meanwhile.
std::pair<double, double> runMain(ManualExecutor& main) {
    const double process = processCpuSeconds();
    const double thread = threadCpuSeconds();
    const auto until = std::chrono::steady_clock::now() + kSeconds;
    while (std::chrono::steady_clock::now() < until)
        main.drainUntil([&] { return std::chrono::steady_clock::now() >= until; }, kSeconds);
    return {processCpuSeconds() - process, threadCpuSeconds() - thread};
}

void recordMeeting(benchmark::State& state, bool speech) {
    if (const auto problem = soundServerProblem(); !problem.empty()) {
        fail(state, problem);
        return;
    }
    ManualMain main;
    CaptureCoordinatorRig rig(main.executor());
    const auto recordings = AppPaths::underRoot(rig.dir.path()).recordings();
    auto connect = [] { return PulseConnection::shared(); };
    LiveMicAudioProvider mic(recordings, Clock::system(), connect);
    SystemAudioCaptureProvider system(recordings, Clock::system(), CapturePermissions::granted(), connect);
    rig.rebuild(mic, system);
    auto& coordinator = rig.coordinator();

    // Two voices taking turns, one in the speakers and one at the microphone.
    std::unique_ptr<TonePlayer> speakers, microphone;
    if (speech) {
        speakers = std::make_unique<TonePlayer>("nembit_speakers", 440.0, 48000, TonePlayer::Marks{1.0, 0.6});
        microphone = std::make_unique<TonePlayer>("nembit_mic", 660.0, 44100, TonePlayer::Marks{1.3, 0.5});
    }
    double recordingCpu = 0, mainThreadCpu = 0, floorCpu = 0;
    for (auto _ : state) {
        floorCpu = runMain(main.executor()).first;
        coordinator.setCaptureMode(CaptureMode::systemAudio);
        coordinator.startRecording();
        if (!main.executor().drainUntil([&] { return coordinator.isRecording(); })) {
            fail(state, coordinator.statusMessage());
            return;
        }
        std::tie(recordingCpu, mainThreadCpu) = runMain(main.executor());
        coordinator.stopRecording();
        main.executor().drainUntil([&] { return !coordinator.hasRecordingToStore(); }, std::chrono::seconds(30));
    }
    const double seconds = std::chrono::duration<double>(kSeconds).count();
    state.counters["cpu_pct_of_one_core"] = 100.0 * (recordingCpu - floorCpu) / seconds;
    state.counters["main_thread_pct"] = 100.0 * mainThreadCpu / seconds;
    state.counters["floor_pct"] = 100.0 * floorCpu / seconds;
}

void BM_RecordingSilence(benchmark::State& state) { recordMeeting(state, false); }
void BM_RecordingSpeech(benchmark::State& state) { recordMeeting(state, true); }

BENCHMARK(BM_RecordingSilence)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RecordingSpeech)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace nembit::test

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return nembit::test::failed ? 1 : 0;
}
