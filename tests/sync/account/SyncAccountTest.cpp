#include "sync/account/SyncAccount.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

// A pass that ends only when the test says so.
struct ManualPasses {
    int started = 0;
    std::vector<std::function<void()>> pending;
    SyncAccount::Pass pass() {
        return [this](std::function<void()> done) {
            ++started;
            pending.push_back(std::move(done));
        };
    }
    void finishOne() {
        auto done = std::move(pending.front());
        pending.erase(pending.begin());
        done();
    }
};

TEST(SyncAccountTest, ActivationsWithoutAnEngineStartNothing) {
    int built = 0;
    SyncAccount account([&]() -> std::optional<SyncAccount::Pass> {
        ++built;
        return std::nullopt;
    });
    bool done = false;
    account.syncOnActivation([&] { done = true; });
    EXPECT_TRUE(done);
    account.start();
    account.start();
    EXPECT_EQ(built, 2) << "a later start may find the engine can now be built";
    EXPECT_FALSE(account.hasEngine());
}

TEST(SyncAccountTest, CallsDuringAPassAskForOneMorePass) {
    ManualPasses passes;
    SyncAccount account([&]() -> std::optional<SyncAccount::Pass> { return passes.pass(); });
    account.start();
    ASSERT_TRUE(account.hasEngine());

    int firstDone = 0;
    account.syncOnActivation([&] { ++firstDone; });
    EXPECT_EQ(passes.started, 1);
    int extraDone = 0;
    account.syncOnActivation([&] { ++extraDone; });
    account.syncOnActivation([&] { ++extraDone; });
    EXPECT_EQ(extraDone, 2) << "the extra calls only ask for another pass";
    EXPECT_EQ(passes.started, 1);

    passes.finishOne();
    EXPECT_EQ(passes.started, 2) << "two extra calls make at most one further pass";
    EXPECT_EQ(firstDone, 0);
    passes.finishOne();
    EXPECT_EQ(firstDone, 1);
    EXPECT_FALSE(account.isRunning());

    account.syncOnActivation();
    EXPECT_EQ(passes.started, 3);
}

} // namespace
} // namespace nembit
