/*
 * Checks three small holders that decide who may use a shared thing: a lock that queues callbacks,
 * a slot for one shared object, and a claim freed by token. What they share is that a late or
 * foreign caller must not disturb the present holder. The lock is tested by callbacks on one
 * thread and by blocking calls from several; the slot and the claim on one thread.
 */
#include "pocket/link/AsyncCommandLock.h"
#include "pocket/link/PocketSlot.h"
#include "pocket/link/PocketTransferClaim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace nembit {
namespace {

TEST(AsyncCommandLock, FreeLockIsTakenAtOnceAndASecondCallerWaits) {
    AsyncCommandLock lock;
    bool first = false, second = false;
    lock.acquire([&] { first = true; });
    EXPECT_TRUE(first);
    EXPECT_TRUE(lock.isLocked());
    lock.acquire([&] { second = true; });
    EXPECT_FALSE(second);
    // The waiter's callback runs inside release(), before it returns, and the lock passes over
    // without becoming free in between.
    lock.release();
    EXPECT_TRUE(second);
    EXPECT_TRUE(lock.isLocked()) << "handed straight to the waiter";
    lock.release();
    EXPECT_FALSE(lock.isLocked());
}

TEST(AsyncCommandLock, WaitersGetTheLockInTheOrderTheyAsked) {
    AsyncCommandLock lock;
    std::string order;
    // The end of the callback does not free the lock. It stays held until release() is called,
    // which is what makes the next three callers queue.
    lock.acquire([] {});
    // The name is captured by value, since these callbacks run after the loop variable is gone.
    for (char name : std::string("ABC")) lock.acquire([&order, name] { order += name; });
    EXPECT_EQ(order, "");
    lock.release();
    EXPECT_EQ(order, "A");
    lock.release();
    EXPECT_EQ(order, "AB");
    lock.release();
    EXPECT_EQ(order, "ABC");
    // The fourth release belongs to C: four acquires need four releases.
    lock.release();
    EXPECT_FALSE(lock.isLocked());
}

TEST(AsyncCommandLock, ExtraReleaseOfAFreeLockIsHarmless) {
    AsyncCommandLock lock;
    // The extra release must not leave the lock in a state where the next caller would wait.
    lock.release();
    EXPECT_FALSE(lock.isLocked());
    bool got = false;
    lock.acquire([&] { got = true; });
    EXPECT_TRUE(got);
}

TEST(AsyncCommandLock, ContinuationRunsOutsideTheMutex) {
    AsyncCommandLock lock;
    bool nested = false;
    // A continuation that uses the lock again would deadlock if the mutex were still held.
    lock.acquire([&] {
        EXPECT_TRUE(lock.isLocked());
        // The lock is already held here, so this request queues and runs at the release below.
        lock.acquire([&] { nested = true; });
    });
    lock.release();
    EXPECT_TRUE(nested);
}

TEST(AsyncCommandLock, BlockingCallersAcrossThreadsAreServedOneAtATime) {
    AsyncCommandLock lock;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                lock.acquireBlocking();
                // fetch_add returns the count before adding, so anything but 0 means another
                // thread is between acquire and release.
                if (inside.fetch_add(1) != 0) overlapped = true;
                inside.fetch_sub(1);
                lock.release();
            }
        });
    }
    // Destroying a jthread joins it, so all four have finished before the checks below.
    threads.clear();
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(lock.isLocked());
}

// Has no members, so the tests can tell two items apart just by their pointers.
struct Item {};

TEST(PocketSlot, SetTakeAndClearIfSame) {
    PocketSlot<Item> slot;
    EXPECT_EQ(slot.take(), nullptr);
    auto a = std::make_shared<Item>();
    auto b = std::make_shared<Item>();
    slot.set(a);
    EXPECT_EQ(slot.current(), a);
    // Unlike current(), take() empties the slot, so the second take gets null.
    EXPECT_EQ(slot.take(), a);
    EXPECT_EQ(slot.take(), nullptr);

    slot.set(b);
    slot.clearIfSame(a); // a finished older wait leaves the newer one in place
    EXPECT_EQ(slot.current(), b);
    // A new item that looks the same is still another object, and the slot keeps what it has.
    slot.clearIfSame(std::make_shared<Item>());
    EXPECT_EQ(slot.current(), b);
    slot.clearIfSame(b);
    EXPECT_EQ(slot.current(), nullptr);
}

TEST(PocketTransferClaim, TakenOnceUntilReleasedByItsHolder) {
    PocketTransferClaim claim;
    EXPECT_FALSE(claim.isTaken());
    const auto first = claim.tryTake();
    // Stops on failure, since the token is dereferenced below.
    ASSERT_TRUE(first);
    EXPECT_FALSE(claim.tryTake());
    EXPECT_FALSE(claim.tryTake());
    EXPECT_TRUE(claim.isTaken());
    // Nobody but the holder frees it: not a stranger's token, not none.
    EXPECT_FALSE(claim.release(*first + 1));
    EXPECT_FALSE(claim.release(0));
    EXPECT_TRUE(claim.isTaken());
    EXPECT_TRUE(claim.release(*first));
    // A token works once: the claim is free by now, and a second release reports false.
    EXPECT_FALSE(claim.release(*first));
    EXPECT_FALSE(claim.isTaken());
    const auto second = claim.tryTake();
    ASSERT_TRUE(second);
    // An ended holder's token cannot free the next run.
    EXPECT_FALSE(claim.release(*first));
    EXPECT_TRUE(claim.isTaken());
}

} // namespace
} // namespace nembit
