#include "base/Executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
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

} // namespace
} // namespace nembit
