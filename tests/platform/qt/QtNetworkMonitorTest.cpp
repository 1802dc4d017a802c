/*
 * Checks how Qt's reachability and metering become an optional network path, then follows a live
 * report through Reachability to its status. The live part needs an application object and a
 * loaded backend, and compares the status with what pathFor gives for the same backend values.
 */
#include "app/Reachability.h"
#include "base/Executor.h"
#include "platform/qt/QtNetworkMonitor.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace nembit {
namespace {

using R = QNetworkInformation::Reachability;

TEST(QtNetworkMonitor, PathForEachReachability) {
    EXPECT_EQ(QtNetworkMonitor::pathFor(R::Unknown, false), std::nullopt);
    struct Case {
        R reachability;
        bool metered;
        bool satisfied;
        bool expensive;
    };
    // Metering counts only while there is a connection: Disconnected with metered true is expected
    // to be neither satisfied nor expensive.
    const Case cases[] = {
        {R::Disconnected, true, false, false},
        {R::Local, false, true, false},
        {R::Site, true, true, true},
        {R::Online, false, true, false},
        {R::Online, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reachability));
        const auto path = QtNetworkMonitor::pathFor(c.reachability, c.metered);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->satisfied, c.satisfied);
        EXPECT_EQ(path->expensive, c.expensive);
        EXPECT_FALSE(path->constrained);
    }
}

// With a backend present, the first report reaches Reachability through its queue.
TEST(QtNetworkMonitor, FirstReportReachesReachabilityWhenABackendLoads) {
    int argc = 1;
    char name[] = "nembit_platform_qt_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    test::ManualMain main;
    // QNetworkInformation::instance() is null until a backend has loaded, so this has to come
    // before the dereferences below.
    if (!QtNetworkMonitor::loadBackend()) GTEST_SKIP() << "no network information backend here";
    Reachability reachability([] { return std::make_unique<QtNetworkMonitor>(); });
    reachability.start();
    const auto reported = QNetworkInformation::instance()->reachability();
    // Unknown maps to no path, and the dereference of pathFor's result below needs one.
    if (reported == R::Unknown) GTEST_SKIP() << "the backend does not know the network state";
    // The queue is emptied before the main executor, since work on it can post there; drained the
    // other way round, the status could still be the old one.
    Reachability::monitoringQueue().sync();
    main.drain();
    const auto expected = *QtNetworkMonitor::pathFor(reported, QNetworkInformation::instance()->isMetered());
    EXPECT_EQ(reachability.status(), NetworkStatus::fromPath(expected.satisfied, expected.expensive, false));
    reachability.stop();
}

} // namespace
} // namespace nembit
