#include "platform/speech/whisper/WhisperThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nembit {
namespace {

// Jobs of every size, some right after one another (workers still spinning), some after a pause
// (workers asleep), some with a parallelFor inside a task, and from two callers at once: every task
// runs exactly once, on a thread index the pool has, and a job returns only when all of its tasks
// are done.
TEST(WhisperThreadPoolTest, EveryTaskRunsOnceWhateverTheJobsAndCallers) {
    WhisperThreadPool pool(4);
    std::atomic<int> wrong{0};
    auto caller = [&](int seed) {
        for (int job = 0; job < 400; ++job) {
            const int64_t tasks = 1 + (job * 7 + seed) % 37;
            const bool nested = job % 5 == 0;
            auto runs = std::make_unique<std::atomic<int>[]>(size_t(tasks));
            auto inner = std::make_unique<std::atomic<int>[]>(size_t(tasks) * 3);
            pool.parallelFor(tasks, [&](int64_t t, int thread) {
                if (thread < 0 || thread >= pool.threads())
                    ++wrong;
                if (nested) {
                    if (pool.available() != 1)
                        ++wrong;
                    pool.parallelFor(3, [&](int64_t u, int innerThread) {
                        if (innerThread != 0)
                            ++wrong;
                        ++inner[size_t(t * 3 + u)];
                    });
                }
                ++runs[size_t(t)];
            });
            for (int64_t t = 0; t < tasks; ++t) {
                if (runs[size_t(t)] != 1)
                    ++wrong;
                for (int64_t u = 0; nested && u < 3; ++u)
                    if (inner[size_t(t * 3 + u)] != 1)
                        ++wrong;
            }
            if (job % 50 == 0) {
                // Once both callers stop here, every worker goes to sleep and the next job wakes them.
                // Seen once is enough: the other caller's next job may wake them right after.
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                bool asleep = false;
                while (!(asleep = pool.sleeping() == pool.threads() - 1) && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::yield();
                if (!asleep)
                    ++wrong;
            }
        }
    };
    std::thread other(caller, 11);
    caller(3);
    other.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(pool.available(), 4);
}

// A task that throws, on whichever thread takes it, ends its job with that exception on the
// caller, and the pool goes on to run the next job whole.
TEST(WhisperThreadPoolTest, ATaskThatThrowsEndsItsJobOnTheCaller) {
    WhisperThreadPool pool(4);
    for (int64_t failing : {0, 5, 39}) {
        EXPECT_THROW(pool.parallelFor(40,
                                      [&](int64_t t, int) {
                                          if (t == failing)
                                              throw std::runtime_error("task failed");
                                      }),
                     std::runtime_error)
            << failing;
        std::atomic<int> ran{0};
        pool.parallelFor(40, [&](int64_t, int) { ++ran; });
        EXPECT_EQ(ran.load(), 40) << "after task " << failing << " threw";
    }
}

} // namespace
} // namespace nembit
