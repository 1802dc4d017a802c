#include "platform/speech/whisper/WhisperThreadPool.h"

namespace nembit {

WhisperThreadPool::WhisperThreadPool(int threads) {
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < threads; ++i)
        workers_.emplace_back([this, i] { work(i); });
}

WhisperThreadPool::~WhisperThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_)
        w.join();
}

void WhisperThreadPool::runTasks(int thread) {
    for (int64_t t; (t = next_.fetch_add(1)) < tasks_;)
        (*job_)(t, thread);
}

void WhisperThreadPool::parallelFor(int64_t tasks, const std::function<void(int64_t, int)>& fn) {
    if (tasks <= 0)
        return;
    if (workers_.empty() || tasks == 1) {
        for (int64_t t = 0; t < tasks; ++t)
            fn(t, 0);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        job_ = &fn;
        tasks_ = tasks;
        next_ = 0;
        busy_ = int(workers_.size());
        ++generation_;
    }
    wake_.notify_all();
    runTasks(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
}

void WhisperThreadPool::work(int thread) {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
        }
        runTasks(thread);
        std::lock_guard lock(mutex_);
        if (--busy_ == 0)
            done_.notify_one();
    }
}

} // namespace nembit
