/*
 * Raises SIGTERM and SIGINT in the test's own process and checks that the callback hears of both,
 * in order, only once the event loop turns, and that the end of the object's scope brings back the
 * earlier SIGTERM handler.
 */
#include "platform/qt/QtTerminationSignals.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace nembit {
namespace {

void ignoreSignal(int) {}

TEST(QtTerminationSignals, ALogoutOrCtrlCReachesTheEventLoopAndTheOldHandlersComeBack) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    struct sigaction before {};
    // A handler of the test's own, not the default one, lets the last check tell a restored
    // handler from a mere reset.
    before.sa_handler = ignoreSignal;
    sigemptyset(&before.sa_mask);
    ::sigaction(SIGTERM, &before, nullptr);
    {
        std::vector<int> told;
        QtTerminationSignals signals([&](int signal) { told.push_back(signal); });
        // The process lives on: the handler only hands the signal to the loop.
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGINT), 0);
        EXPECT_TRUE(told.empty()) << "nothing runs inside the handler";
        EXPECT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }));
        EXPECT_EQ(told, (std::vector<int>{SIGTERM, SIGINT}));
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, &ignoreSignal);
}

} // namespace
} // namespace nembit
