/*
 * Checks how Reachability turns path reports into a published NetworkStatus, and which statuses
 * bring advice to the user. A report crosses two threads: FakeMonitor posts it to the monitoring
 * queue, and the status changes only when the main thread's work is run. The fixture's deliver
 * goes through both steps, so a test can look at the result straight afterwards.
 */
#include "app/NetworkAdvice.h"
#include "app/Reachability.h"
#include "base/Executor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

// A path monitor the test drives: reports go through the queue it was given,
// as the system's would.
struct FakeMonitor : NetworkMonitor {
    // Filled by start, so report may be called only after monitoring has started.
    Handler handler;
    Executor* queue = nullptr;
    bool cancelled = false;
    void start(Handler h, Executor& q) override {
        handler = std::move(h);
        queue = &q;
    }
    void cancel() override { cancelled = true; }
    void report(NetworkMonitor::Path path) {
        // The handler is copied into the task, which therefore does not need the monitor when it
        // runs.
        queue->post([h = handler, path] { h(path); });
    }
};

class ReachabilityTest : public ::testing::Test {
protected:
    test::ManualMain main;
    // These pointers do not own anything: the unique_ptr goes to Reachability, so each is valid
    // only while the monitor is kept there.
    std::vector<FakeMonitor*> created;
    Reachability reachability{[this] {
        auto m = std::make_unique<FakeMonitor>();
        created.push_back(m.get());
        return m;
    }};
    std::vector<NetworkStatus> published;
    Connection connection = reachability.statusChanged.connect([this](NetworkStatus s) { published.push_back(s); });

    // Waits for the report to cross the monitoring queue, then runs the main thread's share.
    void deliver(NetworkMonitor::Path path) {
        created.back()->report(path);
        Reachability::monitoringQueue().sync();
        main.drain();
    }
};

TEST_F(ReachabilityTest, StartsUnknownWithoutMonitoringAndMayBeOnline) {
    EXPECT_FALSE(reachability.isMonitoring());
    EXPECT_EQ(reachability.status(), NetworkStatus::unknown());
    EXPECT_TRUE(reachability.status().mayBeOnline());
    EXPECT_TRUE(created.empty());
}

TEST_F(ReachabilityTest, StartingTwiceCreatesOneMonitorAndStopAllowsANewOne) {
    reachability.start();
    reachability.start();
    // An ASSERT, since the next line indexes the vector.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]->queue, &Reachability::monitoringQueue());
    EXPECT_EQ(Reachability::monitoringQueue().label(), "com.nembit.reachability");
    reachability.stop();
    reachability.start();
    EXPECT_EQ(created.size(), 2u);
}

TEST_F(ReachabilityTest, PublishesOnlyRealChangesOnTheMainThread) {
    reachability.start();
    // Reported without deliver, so that the state between the two steps can be seen: the queue is
    // finished, but main has not been drained.
    created.back()->report({true, false, false});
    Reachability::monitoringQueue().sync();
    EXPECT_EQ(reachability.status(), NetworkStatus::unknown()) << "applied only by the main thread";
    main.drain();
    deliver({true, false, false});
    deliver({true, false, true});
    deliver({true, true, true});
    deliver({false, true, true});
    deliver({false, false, false});
    // Six reports give four changes. The repeated {true, false, false} adds nothing, and the last
    // two are both offline, because the other flags do not count without a connection.
    EXPECT_EQ(published, (std::vector<NetworkStatus>{NetworkStatus::online(false, false),
                                                     NetworkStatus::online(false, true),
                                                     NetworkStatus::online(true, true), NetworkStatus::offline()}));
    EXPECT_FALSE(reachability.status().mayBeOnline());
}

TEST_F(ReachabilityTest, StopKeepsTheLastStatus) {
    reachability.start();
    deliver({false, false, false});
    auto* monitor = created.back();
    reachability.stop();
    EXPECT_TRUE(monitor->cancelled);
    EXPECT_EQ(reachability.status(), NetworkStatus::offline());
}

TEST(NetworkStatus, FromPathAndAdvice) {
    EXPECT_EQ(NetworkStatus::fromPath(true, true, false), NetworkStatus::online(true, false));
    EXPECT_EQ(NetworkStatus::fromPath(false, true, true), NetworkStatus::offline());
    EXPECT_NE(NetworkStatus::online(true, false), NetworkStatus::online(false, false));
    EXPECT_EQ(NetworkAdvice::message(NetworkStatus::offline()),
              "No network. This computer keeps recording and transcribing. Backing up and sending to Teams wait "
              "until the network is back.");
    // Unknown is not treated as offline: advice is given only once the network is known to be
    // gone.
    EXPECT_EQ(NetworkAdvice::message(NetworkStatus::unknown()), std::nullopt);
    EXPECT_EQ(NetworkAdvice::message(NetworkStatus::online(true, true)), std::nullopt);
}

} // namespace
} // namespace nembit
