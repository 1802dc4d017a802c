#include "support/QuitDuringWork.h"

#include "base/QuitStop.h"

#include <ctime>
#include <future>
#include <thread>

namespace nembit::test {

namespace {

std::chrono::duration<double> processorTime() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

QuitOutcome quitDuringWork(const std::function<void()>& work, std::chrono::milliseconds warmUp,
                           const std::function<bool()>& reached) {
    QuitOutcome outcome;
    auto ended = std::async(std::launch::async, [&work, &outcome] {
        try {
            work();
        } catch (const MainLoopStopped&) {
            outcome.stopped = true;
        } catch (const std::exception& e) {
            outcome.failure = e.what();
        }
    });
    // Work that never gets there, or spends nothing for a minute, is quit under all the same.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    auto endedMeanwhile = [&] { return ended.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready; };
    while (reached && !reached() && std::chrono::steady_clock::now() < giveUpAt)
        if (endedMeanwhile()) return outcome;
    // Processor time, not wall time: the work has got that far however loaded the machine is.
    const auto from = processorTime();
    while (processorTime() - from < warmUp && std::chrono::steady_clock::now() < giveUpAt)
        if (endedMeanwhile()) return outcome;
    outcome.quitWhileWorking = true;
    const auto quitAt = std::chrono::steady_clock::now();
    stopMainLoop();
    ended.wait();
    outcome.afterQuit = std::chrono::steady_clock::now() - quitAt;
    return outcome;
}

} // namespace nembit::test
