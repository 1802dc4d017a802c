/*
 * Checks what a thread gets back when it hands work to the main executor and blocks for it: the
 * result, the exception the work threw, or MainLoopStopped. The main executor is a ManualMain,
 * which the test drains by hand, so a test can answer a hop or leave it hanging. The stop set by
 * stopMainLoop() is shared state that outlives the ManualMain it was set under, and a new
 * ManualMain starts with it cleared.
 */
#include "base/QuitStop.h"

#include "base/Executor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace nembit {
namespace {

using namespace std::chrono_literals;

// A hop from another thread, given a generous bound so a wait that never ends fails the test.
template <typename T>
std::future<T> fromAnotherThread(std::function<T()> call) {
    return std::async(std::launch::async, std::move(call));
}

TEST(QuitStopTest, AHopGetsTheMainThreadsAnswerAndItsFailure) {
    test::ManualMain main;
    auto answer = fromAnotherThread<int>([&] { return answerFromMain<int>(main.executor(), [] { return 42; }); });
    auto failure = fromAnotherThread<std::string>([&] {
        try {
            answerFromMain<int>(main.executor(), []() -> int { throw Error("The store could not be read."); });
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string();
    });
    // This thread has to drain while it waits: calling get() first would block on hops that only
    // this drain can run. wait_for(0s) just polls.
    ASSERT_TRUE(main.executor().drainUntil([&] {
        return answer.wait_for(0s) == std::future_status::ready && failure.wait_for(0s) == std::future_status::ready;
    }));
    EXPECT_EQ(answer.get(), 42);
    EXPECT_EQ(failure.get(), "The store could not be read.");
}

TEST(QuitStopTest, AHopTheMainLoopNeverRunsEndsWhenTheLoopStopsOrItsWorkIsStopped) {
    // Nothing drains this main executor, as after a quit.
    test::ManualMain main;
    std::stop_source own;
    auto stoppedByItsOwner = fromAnotherThread<bool>([&] {
        try {
            runOnMainAndWait(main.executor(), [] {}, own.get_token());
        } catch (const MainLoopStopped&) {
            return true;
        }
        return false;
    });
    // The stop may come before or after the other thread begins to wait, and either order has to
    // end in MainLoopStopped.
    own.request_stop();
    ASSERT_EQ(stoppedByItsOwner.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(stoppedByItsOwner.get());

    auto stoppedByTheQuit = fromAnotherThread<bool>([&] {
        try {
            runOnMainAndWait(main.executor(), [] {});
        } catch (const MainLoopStopped&) {
            return true;
        }
        return false;
    });
    stopMainLoop();
    ASSERT_EQ(stoppedByTheQuit.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(stoppedByTheQuit.get());
    // Once stopped, a new wait ends at once.
    EXPECT_TRUE(QuitStop().requested());
}

TEST(QuitStopTest, ANewMainLoopForgetsThatTheLastOneStopped) {
    {
        test::ManualMain first;
        stopMainLoop();
        EXPECT_TRUE(mainLoopStopped().stop_requested());
    }
    test::ManualMain second;
    EXPECT_FALSE(mainLoopStopped().stop_requested());
    EXPECT_FALSE(QuitStop().requested());
}

} // namespace
} // namespace nembit
