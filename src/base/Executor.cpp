#include "base/Executor.h"

#include "base/QuitStop.h"

#include <algorithm>
#include <atomic>
#include <future>

#include <pthread.h>
#include <sys/resource.h>

namespace nembit {

namespace {
std::atomic<Executor*> gMain{nullptr};
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};

// Ten steps gives a thread about a tenth of a core shared with one at the default priority.
constexpr int kYieldingNice = 10;

// The pool whose worker this thread is, once it runs below its old priority.
thread_local ThreadPoolExecutor* tYieldingPool = nullptr;

// Every pool alive, so that the app's end can wait for all of them. Its lock is taken before a pool's own.
// Never destroyed: pools made by other objects of static lifetime may go after it would.
struct Pools {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ThreadPoolExecutor*> all;
};
Pools& pools() {
    static Pools* const everyPool = new Pools;
    return *everyPool;
}

std::atomic<void (*)()> gWorkerRest{nullptr};
std::atomic<std::chrono::milliseconds::rep> gWorkerRestAfter{0};

void nameThread(const std::string& name) {
    // Linux limits thread names to 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}
} // namespace

Executor& Executor::main() {
    if (auto* e = gMain.load()) return *e;
    static ManualExecutor fallback;
    return fallback;
}

void Executor::setMain(Executor* executor) {
    gMain.store(executor);
    // A new main loop: one that stopped before is forgotten.
    forgetMainLoopStop();
}

bool Executor::isMainThread() { return std::this_thread::get_id() == gMainThread.load(); }

void Executor::setMainThread(std::thread::id id) { gMainThread.store(id); }

namespace {
ThreadPoolExecutor& backgroundPool() {
    static ThreadPoolExecutor pool(std::max(2u, std::thread::hardware_concurrency()), "nembit.bg");
    return pool;
}
} // namespace

Executor& Executor::background() { return backgroundPool(); }

Executor& Executor::interactive() {
    // Never told to yield; its threads start at the normal priority wherever it is first asked for.
    static ThreadPoolExecutor pool(std::clamp(std::thread::hardware_concurrency(), 2u, 8u), "nembit.fg");
    return pool;
}

void Executor::letBackgroundYieldToMainThread() { backgroundPool().yieldToOtherThreads(); }

void Executor::makeThreadsAtNormalPriority(const std::function<void()>& make) {
    if (ThreadPoolExecutor* pool = tYieldingPool) pool->makeThreads(make);
    else make();
}

bool Executor::waitForBackgroundIdle(std::chrono::milliseconds bound) { return backgroundPool().waitUntilIdle(bound); }

bool Executor::waitForAllIdle(std::chrono::steady_clock::time_point deadline) {
    Pools& every = pools();
    std::unique_lock lock(every.mutex);
    return every.changed.wait_until(lock, deadline, [&every] {
        return std::all_of(every.all.begin(), every.all.end(), [](ThreadPoolExecutor* pool) {
            std::lock_guard poolLock(pool->mutex_);
            return pool->isIdleLocked();
        });
    });
}

void Executor::setWorkerRest(void (*rest)(), std::chrono::milliseconds after) {
    gWorkerRestAfter.store(after.count());
    gWorkerRest.store(rest);
}

// ---- ManualExecutor

void ManualExecutor::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    cv_.notify_all();
}

bool ManualExecutor::runOne() {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        task = std::move(queue_.front());
        queue_.pop_front();
    }
    task();
    return true;
}

std::size_t ManualExecutor::drain() {
    std::size_t n = 0;
    while (runOne()) ++n;
    return n;
}

std::size_t ManualExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool ManualExecutor::drainUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        drain();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        if (!cv_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) {
            lock.unlock();
            drain();
            return done();
        }
    }
}

// ---- ThreadPoolExecutor

ThreadPoolExecutor::ThreadPoolExecutor(std::size_t threads, std::string name) : name_(std::move(name)) {
    {
        std::lock_guard lock(pools().mutex);
        pools().all.push_back(this);
    }
    workers_.reserve(threads);
    // A queue or pool first made by a task of a yielding pool runs at the priority that pool gave way to.
    Executor::makeThreadsAtNormalPriority([&] {
        for (std::size_t i = 0; i < threads; ++i) {
            workers_.emplace_back([this](std::stop_token stop) {
                nameThread(name_);
                run(stop);
            });
        }
    });
}

ThreadPoolExecutor::~ThreadPoolExecutor() {
    {
        Pools& every = pools();
        std::lock_guard lock(every.mutex);
        every.all.erase(std::find(every.all.begin(), every.all.end(), this));
        every.changed.notify_all();
    }
    for (auto& w : workers_) w.request_stop();
    cv_.notify_all();
    workers_.clear();
}

void ThreadPoolExecutor::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    cv_.notify_one();
}

void ThreadPoolExecutor::yieldToOtherThreads() {
    std::call_once(yielding_, [this] {
        // Linux limits thread names to 15 characters; "start" ends it, so its purpose shows.
        threadMaker_ = std::make_unique<ThreadPoolExecutor>(1, name_.substr(0, 9) + ".start");
        yields_.store(true);
    });
}

void ThreadPoolExecutor::makeThreads(const std::function<void()>& make) {
    // `make` only starts threads, so this wait is as short as their start.
    std::promise<void> made;
    auto future = made.get_future();
    threadMaker_->post([&make, &made] {
        try {
            make();
            made.set_value();
        } catch (...) {
            made.set_exception(std::current_exception());
        }
    });
    future.get();
}

bool ThreadPoolExecutor::waitUntilIdle(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, bound, [this] { return running_ == 0 && queue_.empty(); });
}

void ThreadPoolExecutor::run(const std::stop_token& stop) {
    bool yielding = false;
    // A task ran since this worker last rested.
    bool worked = false;
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            const auto hasTask = [this] { return !queue_.empty(); };
            if (auto* rest = gWorkerRest.load(); rest && worked) {
                const std::chrono::milliseconds after(gWorkerRestAfter.load());
                if (!cv_.wait_for(lock, stop, after, hasTask) && !stop.stop_requested()) {
                    lock.unlock();
                    rest();
                    worked = false;
                    continue;
                }
            }
            cv_.wait(lock, stop, hasTask);
            if (queue_.empty()) return; // stop requested
            task = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
        }
        if (!yielding && yields_.load()) {
            yielding = true;
            // On Linux a nice value is the calling thread's own, not the process's.
            ::setpriority(PRIO_PROCESS, 0, std::min(::getpriority(PRIO_PROCESS, 0) + kYieldingNice, 19));
            tYieldingPool = this;
        }
        task();
        worked = true;
        // Released before the count drops, so an idle pool holds nothing of its tasks.
        task = nullptr;
        bool idle = false;
        {
            std::lock_guard lock(mutex_);
            idle = --running_ == 0 && queue_.empty();
            if (idle) idle_.notify_all();
        }
        if (idle) {
            // Outside the pool's lock, which a wait for every pool takes inside this one.
            std::lock_guard lock(pools().mutex);
            pools().changed.notify_all();
        }
    }
}

// ---- SerialQueue

namespace {
std::string shortName(const std::string& label) {
    const auto dot = label.rfind('.');
    return dot == std::string::npos ? label : label.substr(dot + 1);
}
} // namespace

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), worker_(1, shortName(label_)) {
    std::promise<std::thread::id> id;
    worker_.post([&id] { id.set_value(std::this_thread::get_id()); });
    workerId_ = id.get_future().get();
}

SerialQueue::~SerialQueue() = default;

void SerialQueue::post(Task task) { worker_.post(std::move(task)); }

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == workerId_; }

void SerialQueue::sync() {
    if (isCurrent()) return;
    std::promise<void> done;
    auto future = done.get_future();
    post([&done] { done.set_value(); });
    future.wait();
}

} // namespace nembit
