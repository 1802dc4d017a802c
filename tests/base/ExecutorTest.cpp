#include "base/Executor.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace nembit {
namespace {

TEST(ManualExecutor, RunsTasksInOrderIncludingThosePostedWhileDraining) {
    ManualExecutor e;
    std::vector<int> order;
    e.post([&] {
        order.push_back(1);
        e.post([&] { order.push_back(3); });
    });
    e.post([&] { order.push_back(2); });
    EXPECT_EQ(e.pending(), 2u);
    EXPECT_EQ(e.drain(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ManualExecutor, DrainUntilWaitsForResultsPostedFromOtherThreads) {
    ManualExecutor main;
    ThreadPoolExecutor pool(2);
    bool done = false;
    pool.post([&] { main.post([&] { done = true; }); });
    EXPECT_TRUE(main.drainUntil([&] { return done; }));
}

TEST(SerialQueue, RunsTasksOneAtATimeInPostingOrderOnItsOwnThread) {
    SerialQueue queue("com.nembit.test.serial");
    std::vector<int> order;
    std::atomic<int> concurrent{0}, maxConcurrent{0};
    bool wasCurrent = true;
    for (int i = 0; i < 50; ++i) {
        queue.post([&, i] {
            const int now = ++concurrent;
            maxConcurrent = std::max(maxConcurrent.load(), now);
            order.push_back(i);
            wasCurrent = wasCurrent && queue.isCurrent();
            --concurrent;
        });
    }
    queue.sync();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(maxConcurrent.load(), 1);
    EXPECT_TRUE(wasCurrent);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_EQ(queue.label(), "com.nembit.test.serial");
}

TEST(ThreadPoolExecutor, FinishesQueuedWorkBeforeItIsDestroyed) {
    std::atomic<int> ran{0};
    {
        ThreadPoolExecutor pool(3);
        for (int i = 0; i < 100; ++i) pool.post([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 100);
}

// Which thread rested, and how often.
std::mutex gRestedMutex;
std::condition_variable gRestedChanged;
std::vector<std::thread::id> gRested;
void noteRest() {
    {
        std::lock_guard lock(gRestedMutex);
        gRested.push_back(std::this_thread::get_id());
    }
    gRestedChanged.notify_all();
}

// A worker rests on its own thread once it had nothing to do for a while after
// a task, once until its next task; one that never worked never rests.
TEST(ThreadPoolExecutor, AWorkerRestsOnItsOwnThreadOnceAfterEachSpellOfWork) {
    Executor::setWorkerRest(&noteRest, std::chrono::milliseconds(20));
    ThreadPoolExecutor pool(3);
    const auto restsOf = [](std::size_t n) {
        std::unique_lock lock(gRestedMutex);
        return gRestedChanged.wait_for(lock, std::chrono::seconds(30), [n] { return gRested.size() >= n; });
    };
    std::promise<std::thread::id> worker;
    pool.post([&] { worker.set_value(std::this_thread::get_id()); });
    const std::thread::id first = worker.get_future().get();
    ASSERT_TRUE(restsOf(1));
    std::promise<std::thread::id> again;
    pool.post([&] { again.set_value(std::this_thread::get_id()); });
    const std::thread::id second = again.get_future().get();
    ASSERT_TRUE(restsOf(2));
    std::lock_guard lock(gRestedMutex);
    EXPECT_EQ(gRested, (std::vector<std::thread::id>{first, second}));
    Executor::setWorkerRest(nullptr, {});
}

// What the app waits for at its end, before the objects its tasks use are destroyed.
TEST(ThreadPoolExecutor, IsIdleOnlyOnceEveryRunningAndQueuedTaskHasEnded) {
    struct Latch {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
    };
    auto latch = std::make_shared<Latch>();
    auto finished = std::make_shared<std::atomic<int>>(0);
    ThreadPoolExecutor pool(1);
    EXPECT_TRUE(pool.waitUntilIdle(std::chrono::milliseconds(0)));
    pool.post([latch, finished] {
        std::unique_lock lock(latch->mutex);
        latch->cv.wait_for(lock, std::chrono::seconds(20), [&] { return latch->open; });
        ++*finished;
    });
    pool.post([finished] { ++*finished; });
    EXPECT_FALSE(pool.waitUntilIdle(std::chrono::milliseconds(50)));
    {
        std::lock_guard lock(latch->mutex);
        latch->open = true;
    }
    latch->cv.notify_all();
    EXPECT_TRUE(pool.waitUntilIdle(std::chrono::seconds(20)));
    EXPECT_EQ(finished->load(), 2) << "idle before the queued task ran";
}

// The nice value each of the pool's workers runs a task at: one task per worker, each held until all have begun.
// The tasks share what they write with the test, so a test that gives up waiting leaves them nothing dangling.
std::vector<int> niceOfEveryWorker(ThreadPoolExecutor& pool, int workers) {
    struct Seen {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<int> nices;
        int started = 0;
    };
    auto seen = std::make_shared<Seen>();
    for (int i = 0; i < workers; ++i)
        pool.post([seen, workers] {
            std::unique_lock lock(seen->mutex);
            ++seen->started;
            seen->cv.notify_all();
            seen->cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen->started == workers; });
            seen->nices.push_back(::getpriority(PRIO_PROCESS, 0));
            seen->cv.notify_all();
        });
    std::unique_lock lock(seen->mutex);
    EXPECT_TRUE(seen->cv.wait_for(lock, std::chrono::seconds(20), [&] { return int(seen->nices.size()) == workers; }));
    return seen->nices;
}

TEST(ThreadPoolExecutor, WorkersAskedToYieldRunBelowTheOtherThreadsPriorityFromTheirNextTask) {
    const int own = ::getpriority(PRIO_PROCESS, 0);
    ThreadPoolExecutor pool(3);
    EXPECT_EQ(niceOfEveryWorker(pool, 3), std::vector<int>(3, own));
    pool.yieldToOtherThreads();
    EXPECT_EQ(niceOfEveryWorker(pool, 3), std::vector<int>(3, std::min(own + 10, 19)));
    // The thread that asked keeps its own priority, and so does another pool.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), own);
    ThreadPoolExecutor other(1);
    EXPECT_EQ(niceOfEveryWorker(other, 1), std::vector<int>{own});
}

// A task of a yielding pool starts a queue, a pool and a thread of its own, as the app's tasks open the sound
// server's connection or the card's queue on first use: each new thread runs at the priority the pool gave
// way to, not at the task's.
TEST(ThreadPoolExecutor, ThreadsStartedByATaskOfAYieldingPoolRunAtThePriorityThePoolGaveWayTo) {
    const int own = ::getpriority(PRIO_PROCESS, 0);
    ThreadPoolExecutor pool(2);
    pool.yieldToOtherThreads();
    struct Seen {
        std::mutex mutex;
        std::condition_variable cv;
        std::optional<int> task;
        std::vector<int> started;
        std::string thrown;
    };
    auto seen = std::make_shared<Seen>();
    pool.post([seen] {
        const auto niceHere = [] { return ::getpriority(PRIO_PROCESS, 0); };
        std::vector<int> started;
        {
            SerialQueue queue("com.nembit.test.started");
            queue.post([&] { started.push_back(niceHere()); });
            queue.sync();
        }
        {
            ThreadPoolExecutor inner(1);
            std::promise<int> nice;
            inner.post([&] { nice.set_value(niceHere()); });
            started.push_back(nice.get_future().get());
        }
        std::thread thread;
        Executor::makeThreadsAtNormalPriority([&] { thread = std::thread([&] { started.push_back(niceHere()); }); });
        thread.join();
        std::string thrown;
        try {
            Executor::makeThreadsAtNormalPriority([] { throw std::runtime_error("no thread to be had"); });
        } catch (const std::runtime_error& e) {
            thrown = e.what();
        }
        std::lock_guard lock(seen->mutex);
        seen->started = std::move(started);
        seen->thrown = std::move(thrown);
        seen->task = niceHere();
        seen->cv.notify_all();
    });
    std::unique_lock lock(seen->mutex);
    ASSERT_TRUE(seen->cv.wait_for(lock, std::chrono::seconds(20), [&] { return seen->task.has_value(); }));
    EXPECT_EQ(*seen->task, std::min(own + 10, 19)) << "the task itself gives way";
    EXPECT_EQ(seen->started, std::vector<int>(3, own)) << "a serial queue, a pool and a thread";
    EXPECT_EQ(seen->thrown, "no thread to be had") << "what starting threads throws reaches the task";
}

} // namespace
} // namespace nembit
