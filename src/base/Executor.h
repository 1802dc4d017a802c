#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nembit {

// Where work runs. The main executor is the UI's event loop in the app and a
// ManualExecutor that the test drains in tests.
class Executor {
public:
    using Task = std::function<void()>;
    virtual ~Executor() = default;
    virtual void post(Task task) = 0;

    // The main-thread executor. Set once by the app or a test; until then a
    // process-wide ManualExecutor stands in.
    static Executor& main();
    static void setMain(Executor* executor);
    // Whether the calling thread is the one that runs the main executor's work.
    static bool isMainThread();
    static void setMainThread(std::thread::id id);

    // The shared pool for blocking work (file scans, decoding, HTTP).
    static Executor& background();
    // The shared pool for work a user waits for while the window says it is under way (the library's list
    // as it opens, a search through texts not folded yet): a thread a core, up to eight, at the priority of
    // the main thread, never lowered as background()'s are, so that other programs keeping the cores busy
    // hold it back no more than they hold back the window.
    static Executor& interactive();
    // In the app, the shared pool's threads give way to the main thread for a core, so a frame or a key
    // is not kept waiting while a load keeps every core busy.
    static void letBackgroundYieldToMainThread();
    // Runs `make`, which starts threads, where they take the priority of the threads a pool gave way to,
    // not the lowered one of its workers: a thread inherits its maker's, and a lowered one cannot be
    // raised again. On such a worker `make` runs on a thread the pool kept at the old priority, and this
    // waits for it; anywhere else it runs here. What `make` throws is thrown here.
    static void makeThreadsAtNormalPriority(const std::function<void()>& make);
    // Blocks until the shared pool has no task running or waiting, or `bound` passes; false then. At
    // the app's end, so that no task still runs while the objects it uses are destroyed.
    static bool waitForBackgroundIdle(std::chrono::milliseconds bound);
    // The same for every pool and serial queue of the process, background() and interactive() among
    // them, until `deadline`.
    static bool waitForAllIdle(std::chrono::steady_clock::time_point deadline);
    // From now on a worker of any pool that had nothing to do for `after` since its last task runs
    // `rest` on its own thread, once until its next task: it gives back what its work left.
    static void setWorkerRest(void (*rest)(), std::chrono::milliseconds after);
};

// Runs posted tasks only when asked; the main executor of tests.
class ManualExecutor final : public Executor {
public:
    void post(Task task) override;
    // Runs tasks until the queue is empty, including those posted meanwhile. Returns how many ran.
    std::size_t drain();
    bool runOne();
    std::size_t pending() const;
    // Drains repeatedly until `done` holds or the timeout passes; for results
    // posted from background threads.
    bool drainUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Task> queue_;
};

// A fixed pool of worker threads.
class ThreadPoolExecutor final : public Executor {
public:
    explicit ThreadPoolExecutor(std::size_t threads, std::string name = "pool");
    ~ThreadPoolExecutor() override;
    void post(Task task) override;
    // From here on the workers run at a lower scheduling priority than other threads, each from its next
    // task. One way: without the right to raise a priority, a thread cannot take it back. Called from a
    // thread at the priority the workers give way to, which the threads their tasks start keep.
    void yieldToOtherThreads();
    // Blocks until no task runs or waits, or `bound` passes; false then. From outside the pool.
    bool waitUntilIdle(std::chrono::milliseconds bound);

private:
    friend class Executor;
    void run(const std::stop_token& stop);
    bool isIdleLocked() const { return running_ == 0 && queue_.empty(); }
    // Runs `make` on the thread kept at the priority the workers gave way to.
    void makeThreads(const std::function<void()>& make);
    const std::string name_;
    std::once_flag yielding_;
    // Made before the workers yield; destroyed after they were joined.
    std::unique_ptr<ThreadPoolExecutor> threadMaker_;
    std::atomic<bool> yields_{false};
    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::condition_variable idle_;
    std::size_t running_ = 0;
    std::deque<Task> queue_;
    std::vector<std::jthread> workers_;
};

// One worker thread with a label, running tasks strictly in order.
class SerialQueue final : public Executor {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;
    void post(Task task) override;
    const std::string& label() const { return label_; }
    // Whether the calling thread is this queue's worker.
    bool isCurrent() const;
    // Blocks until every task posted before this call has run.
    void sync();
    // Blocks until no task runs or waits, or `bound` passes; false then.
    bool waitUntilIdle(std::chrono::milliseconds bound) { return worker_.waitUntilIdle(bound); }

private:
    std::string label_;
    ThreadPoolExecutor worker_;
    std::thread::id workerId_;
};

} // namespace nembit
