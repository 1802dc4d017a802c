#pragma once

// The main thread's queue of a bench child, timing each task it runs: the
// longest is the longest the window could not have repainted. On a busy
// machine a task's time counts the turns it waited for a core too; its CPU
// time does not.

#include "base/Executor.h"

#include <time.h>

#include <algorithm>
#include <chrono>

namespace nembit::bench {

using Clocked = std::chrono::steady_clock;

inline double millisecondsSince(Clocked::time_point start) {
    return std::chrono::duration<double, std::milli>(Clocked::now() - start).count();
}

inline double threadCpuMilliseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

class TimedMain final : public Executor {
public:
    void post(Task task) override {
        queue.post([this, task = std::move(task)] {
            if (!timing) return task();
            const auto start = Clocked::now();
            const double cpu = threadCpuMilliseconds();
            task();
            note(millisecondsSince(start), threadCpuMilliseconds() - cpu);
        });
    }
    // A turn the main thread took outside the queue, such as making an object.
    void note(double wallMs, double cpuMs) {
        longest = std::max(longest, wallMs);
        longestCpu = std::max(longestCpu, cpuMs);
        overAFrame += wallMs > 16;
    }
    ManualExecutor queue;
    bool timing = true;
    double longest = 0, longestCpu = 0;
    // Turns over a frame's 16 ms.
    int overAFrame = 0;
};

} // namespace nembit::bench
