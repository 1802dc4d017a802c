#include "platform/speech/whisper/WhisperThreadPool.h"

#include <chrono>
#include <immintrin.h>
#include <utility>

namespace nembit {

namespace {

// Set inside a task, on workers always: a parallelFor from there runs its tasks in place.
thread_local bool tInTask = false;

// After the first few microseconds of its time awake an idle worker yields as it waits, so that on
// a busy machine a thread still working on a task gets the core.
constexpr int kPauses = 256;

} // namespace

void WhisperThreadPool::pause(int spins) {
    if (spins < kPauses)
        _mm_pause();
    else
        std::this_thread::yield();
}

WhisperThreadPool::WhisperThreadPool(int threads) {
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < threads; ++i)
        workers_.emplace_back([this, i] { work(i); });
}

WhisperThreadPool::~WhisperThreadPool() {
    stop_.store(true);
    wake_.fetch_add(1);
    wake_.notify_all();
    for (auto& w : workers_)
        w.join();
}

int WhisperThreadPool::available() const { return tInTask ? 1 : threads(); }

void WhisperThreadPool::runTasks(int thread) {
    try {
        for (int64_t t; (t = next_.fetch_add(1, std::memory_order_relaxed)) < tasks_;)
            (*job_)(t, thread);
    } catch (...) {
        std::lock_guard lock(failureMutex_);
        if (!failure_)
            failure_ = std::current_exception();
        next_.store(tasks_); // the tasks not yet claimed are not run
    }
}

void WhisperThreadPool::parallelFor(int64_t tasks, const std::function<void(int64_t, int)>& fn) {
    if (tasks <= 0)
        return;
    std::unique_lock<std::mutex> caller(caller_, std::defer_lock);
    if (workers_.empty() || tasks == 1 || tInTask || !caller.try_lock()) {
        const bool outer = tInTask;
        tInTask = true;
        try {
            for (int64_t t = 0; t < tasks; ++t)
                fn(t, 0);
        } catch (...) {
            tInTask = outer;
            throw;
        }
        tInTask = outer;
        return;
    }
    job_ = &fn;
    tasks_ = tasks;
    next_.store(0, std::memory_order_relaxed);
    if (++generation_ == 0)
        ++generation_;
    open_.store(generation_);
    if (sleepers_.load() > 0) {
        wake_.fetch_add(1);
        wake_.notify_all();
    }
    tInTask = true;
    runTasks(0);
    tInTask = false;
    // Every task is claimed: closed, the job is over once no worker is inside it, and only then
    // are its fields written again.
    open_.store(0);
    spinUntil([&] { return active_.load() == 0; });
    if (failure_)
        std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WhisperThreadPool::work(int thread) {
    tInTask = true;
    uint32_t seen = 0;
    auto fresh = [&](uint32_t open) { return open != 0 && open != seen; };
    for (;;) {
        const auto since = std::chrono::steady_clock::now();
        for (int spins = 0; !fresh(open_.load(std::memory_order_relaxed)) && !stop_.load(std::memory_order_relaxed);
             ++spins) {
            if (spins < kPauses || std::chrono::steady_clock::now() - since < kStayAwake) {
                pause(spins);
            } else {
                const uint32_t wake = wake_.load();
                sleepers_.fetch_add(1);
                if (!fresh(open_.load()) && !stop_.load())
                    wake_.wait(wake);
                sleepers_.fetch_sub(1);
            }
        }
        if (stop_.load())
            return;
        active_.fetch_add(1);
        // The job may have closed since it was seen; its fields are only read while it is open.
        const uint32_t open = open_.load();
        if (fresh(open)) {
            seen = open;
            runTasks(thread);
        }
        active_.fetch_sub(1);
    }
}

} // namespace nembit
