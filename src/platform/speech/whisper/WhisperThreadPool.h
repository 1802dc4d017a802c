#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nembit {

// Fork-join pool for the model's matrix work: parallelFor hands out task indices to the
// workers and the calling thread, and returns when every index is done.
//
// A decoded token is dozens of products of a few microseconds each, so a hand-off must cost far
// less than that: idle workers wait awake for the next job a while before they sleep, claim tasks
// without a lock, and the caller waits only for the workers that took tasks, never for one that
// has not woken yet.
class WhisperThreadPool {
public:
    // 0 threads means one per hardware thread.
    explicit WhisperThreadPool(int threads = 0);
    ~WhisperThreadPool();
    WhisperThreadPool(const WhisperThreadPool&) = delete;
    WhisperThreadPool& operator=(const WhisperThreadPool&) = delete;

    // Multiply-adds a task is worth handing to another thread for.
    static constexpr double kTaskWork = 32768;

    int threads() const { return int(workers_.size()) + 1; }
    // The threads a parallelFor called from here gets: 1 inside a task.
    int available() const;
    // fn(task, thread) for task in [0, tasks); thread is in [0, threads()). Inside a task, or while
    // another thread's parallelFor has the pool, the tasks run here, in order, as thread 0. When a
    // task throws, the tasks not yet begun are left out and the first exception is thrown here.
    void parallelFor(int64_t tasks, const std::function<void(int64_t task, int thread)>& fn);
    // The workers asleep now, to be woken by the next job.
    int sleeping() const { return sleepers_.load(); }

    // Waits here until ready(), as the pool's threads wait on one another: a few microseconds
    // spinning, then yielding, so that on a busy machine the thread waited for gets the core.
    template <class Ready> static void spinUntil(Ready ready) {
        for (int spins = 0; !ready(); ++spins)
            pause(spins);
    }

private:
    // How long an idle worker stays awake before it sleeps: longer than choosing a token between two
    // decoder steps takes (about 0.6 ms), as a worker woken from sleep costs a token more than that.
    static constexpr std::chrono::microseconds kStayAwake{2000};

    static void pause(int spins);
    void work(int thread);
    void runTasks(int thread);

    std::vector<std::thread> workers_;
    std::mutex caller_; // one job at a time
    // The open job's generation (never 0), or 0 between jobs; the job's fields are written while
    // it is 0 and no worker is active. Each counter the threads write while a job runs has a cache
    // line of its own, so that claiming a task does not take the job's fields from the others.
    alignas(64) std::atomic<uint32_t> open_{0};
    uint32_t generation_ = 0;
    const std::function<void(int64_t, int)>* job_ = nullptr;
    int64_t tasks_ = 0;
    alignas(64) std::atomic<int64_t> next_{0};
    alignas(64) std::atomic<int> active_{0}; // workers inside the job, each finishing the tasks it claimed
    alignas(64) std::mutex failureMutex_;
    std::exception_ptr failure_;
    // Sleeping workers wait on `wake_`, bumped for a job only when one of them sleeps.
    std::atomic<uint32_t> wake_{0};
    std::atomic<int> sleepers_{0};
    std::atomic<bool> stop_{false};
};

} // namespace nembit
