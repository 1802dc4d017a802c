#include "platform/audio/PulseConnection.h"

#include "base/Error.h"
#include "base/Executor.h"

#include <gtest/gtest.h>

#include <pulse/thread-mainloop.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nembit {
namespace {

// What the pool's task and the connection's loop tell the test; shared, so a wait that gives up leaves
// nobody writing into a finished test.
struct Seen {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<int> taskNice;
    std::optional<int> loopNice;
    std::shared_ptr<PulseConnection> connection;
    std::string error;
};

// With the pool yielding as in the app, the connection first made from one of its tasks (as the capture's
// first device look-ups make it) runs its loop, and with it every recording's callbacks, at the priority of
// the thread the pool gave way to.
TEST(PulseConnectionTest, AConnectionFirstMadeFromAYieldingPoolTaskRunsItsLoopAtTheMainThreadsPriority) {
    const int own = ::getpriority(PRIO_PROCESS, 0);
    ThreadPoolExecutor pool(1);
    pool.yieldToOtherThreads();
    auto seen = std::make_shared<Seen>();
    pool.post([seen] {
        std::shared_ptr<PulseConnection> connection;
        std::string error;
        try {
            connection = std::make_shared<PulseConnection>();
        } catch (const Error& e) {
            error = e.what();
        }
        std::lock_guard lock(seen->mutex);
        seen->taskNice = ::getpriority(PRIO_PROCESS, 0);
        seen->connection = std::move(connection);
        seen->error = std::move(error);
        seen->cv.notify_all();
    });
    std::unique_lock lock(seen->mutex);
    ASSERT_TRUE(seen->cv.wait_for(lock, std::chrono::seconds(20), [&] { return seen->taskNice.has_value(); }));
    if (!seen->connection) GTEST_SKIP() << "no sound server: " << seen->error;
    EXPECT_EQ(*seen->taskNice, std::min(own + 10, 19)) << "the task that made the connection gives way";

    pa_threaded_mainloop_once_unlocked(
        seen->connection->mainloop(),
        [](pa_threaded_mainloop*, void* data) {
            auto* s = static_cast<Seen*>(data);
            std::lock_guard lock(s->mutex);
            s->loopNice = ::getpriority(PRIO_PROCESS, 0);
            s->cv.notify_all();
        },
        seen.get());
    ASSERT_TRUE(seen->cv.wait_for(lock, std::chrono::seconds(20), [&] { return seen->loopNice.has_value(); }));
    EXPECT_EQ(*seen->loopNice, own);
    auto connection = std::move(seen->connection);
    lock.unlock();
    // Stopping the loop waits for the callback above, which has run.
    connection.reset();
}

} // namespace
} // namespace nembit
