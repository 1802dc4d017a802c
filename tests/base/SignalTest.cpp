/*
 * Checks how long a slot stays subscribed. The Connection that connect() returns owns the
 * subscription, so scope, disconnect() and moves decide which slots an emission reaches.
 */
#include "base/Signal.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(Signal, DeliversToEveryConnectedSlotUntilTheConnectionGoes) {
    Signal<int> signal;
    int a = 0, b = 0;
    auto ca = signal.connect([&](int v) { a += v; });
    {
        auto cb = signal.connect([&](int v) { b += v; });
        signal(2);
    }
    signal(3);
    // a gets 2 + 3 = 5, while b gets only the 2 because cb leaves its scope before the second
    // emission.
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(signal.connectionCount(), 1u);
}

TEST(Signal, SlotMayDisconnectItselfAndOthersWhileEmitting) {
    Signal<> signal;
    int first = 0, second = 0;
    Connection c2;
    Connection c1 = signal.connect([&] {
        ++first;
        c1.disconnect();
        c2.disconnect();
    });
    // Connected after c1, so the first slot drops it during the first emission before its turn
    // comes.
    c2 = signal.connect([&] { ++second; });
    signal();
    signal();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST(Signal, ConnectionMayOutliveTheSignal) {
    Connection c;
    {
        Signal<> signal;
        c = signal.connect([] {});
    }
    c.disconnect(); // must not touch the destroyed signal
    EXPECT_FALSE(c.connected());
}

TEST(Signal, MovedConnectionKeepsTheSubscription) {
    Signal<> signal;
    int n = 0;
    Connection outer;
    {
        Connection inner = signal.connect([&] { ++n; });
        outer = std::move(inner);
    }
    signal();
    EXPECT_EQ(n, 1);
}

} // namespace
} // namespace nembit
