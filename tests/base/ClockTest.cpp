/*
 * Checks timers on a FakeClock, moved by hand, and on a SystemClock, which runs in real time. With
 * the fake one, advance fires due timers inside the call, so results can be compared exactly. With
 * the real one, actions run only while the test drains the main executor.
 */
#include "base/Clock.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <vector>

namespace nembit {
namespace {

using namespace std::chrono_literals;

// The clock stops at each due time on its way: the first action sees 1001, not 1001.5, and the
// second 1002, though advance ends at 1011.5.
TEST(FakeClock, FiresDueTimersInTimeOrderAndMovesTheDate) {
    FakeClock clock(Date{1000});
    std::vector<std::pair<int, double>> fired;
    auto late = clock.after(2s, [&] { fired.push_back({2, clock.now().secondsSinceReferenceDate}); });
    auto early = clock.after(1s, [&] { fired.push_back({1, clock.now().secondsSinceReferenceDate}); });
    clock.advance(1.5s);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0], (std::pair<int, double>{1, 1001}));
    clock.advance(10s);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1], (std::pair<int, double>{2, 1002}));
    EXPECT_DOUBLE_EQ(clock.now().secondsSinceReferenceDate, 1011.5);
    EXPECT_DOUBLE_EQ(clock.monotonicSeconds(), 11.5);
}

// A handle owns its timer, so destroying it cancels the timer; release gives up that hold and lets
// it fire, which is where the 10 comes from.
TEST(FakeClock, DroppedOrCancelledHandleNeverFires) {
    FakeClock clock;
    int fired = 0;
    { auto dropped = clock.after(1s, [&] { ++fired; }); }
    auto cancelled = clock.after(1s, [&] { ++fired; });
    cancelled.cancel();
    auto released = clock.after(1s, [&] { fired += 10; });
    released.release();
    clock.advance(2s);
    EXPECT_EQ(fired, 10);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(FakeClock, TimerSetFromATimerFiresWithinTheSameAdvance) {
    FakeClock clock;
    std::vector<double> at;
    // Declared outside the action, because a handle local to it would cancel the second timer on
    // return.
    TimerHandle second;
    auto first = clock.after(1s, [&] {
        at.push_back(clock.monotonicSeconds());
        second = clock.after(1s, [&] { at.push_back(clock.monotonicSeconds()); });
    });
    clock.advance(3s);
    EXPECT_EQ(at, (std::vector<double>{1, 2}));
}

TEST(SystemClock, TimerActionRunsOnTheMainExecutor) {
    test::ManualMain main;
    SystemClock clock;
    bool fired = false;
    auto handle = clock.after(10ms, [&] { fired = true; });
    // Holds however slow the machine is, since nothing has drained the main executor yet.
    EXPECT_FALSE(fired);
    EXPECT_TRUE(main.executor().drainUntil([&] { return fired; }));
}

// The clock is already waiting on the 300 ms timer when the 5 ms one arrives, and has to take up
// the nearer deadline.
TEST(SystemClock, EarlierTimerAddedLaterFiresFirst) {
    test::ManualMain main;
    SystemClock clock;
    std::vector<int> order;
    auto slow = clock.after(300ms, [&] { order.push_back(2); });
    auto fast = clock.after(5ms, [&] { order.push_back(1); });
    EXPECT_TRUE(main.executor().drainUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

} // namespace
} // namespace nembit
