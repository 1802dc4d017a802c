#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nembit {

// Fork-join pool for the model's matrix work: parallelFor hands out task indices to the
// workers and the calling thread, and returns when every index is done.
class WhisperThreadPool {
public:
    // 0 threads means one per hardware thread.
    explicit WhisperThreadPool(int threads = 0);
    ~WhisperThreadPool();
    WhisperThreadPool(const WhisperThreadPool&) = delete;
    WhisperThreadPool& operator=(const WhisperThreadPool&) = delete;

    int threads() const { return int(workers_.size()) + 1; }
    // fn(task, thread) for task in [0, tasks); thread is in [0, threads()).
    void parallelFor(int64_t tasks, const std::function<void(int64_t task, int thread)>& fn);

private:
    void work(int thread);
    void runTasks(int thread);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int64_t, int)>* job_ = nullptr;
    int64_t tasks_ = 0;
    std::atomic<int64_t> next_{0};
    int busy_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
};

} // namespace nembit
