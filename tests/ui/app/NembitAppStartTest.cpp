// The app's binary started as a user starts it, more than once, over private data folders.
#include "support/AppStart.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::AppStart;

class NembitAppStartTest : public ::testing::Test {
protected:
    void SetUp() override { test::qtTestApp(); }
    test::TempDir home;
};

TEST_F(NembitAppStartTest, ASecondStartOnTheSameFoldersHandsOverToTheRunningCopyAndEnds) {
    AppStart first(home.path());
    ASSERT_TRUE(first.isUp()) << first.output().toStdString();

    AppStart second(home.path());
    ASSERT_TRUE(second.ends());
    EXPECT_EQ(second.exitCode(), 0) << second.output().toStdString();
    EXPECT_FALSE(second.output().contains(QStringLiteral("[nembit] build "))) << "it opened no window of its own";
    EXPECT_TRUE(first.says(QStringLiteral("brings its window forward"))) << first.output().toStdString();
    EXPECT_TRUE(first.isRunning());

    // Other data folders belong to another copy, which starts beside the first.
    test::TempDir otherHome;
    AppStart other(otherHome.path());
    EXPECT_TRUE(other.isUp()) << other.output().toStdString();
    EXPECT_TRUE(first.isRunning());
}

TEST_F(NembitAppStartTest, AStartAfterTheRunningCopyWasKilledStarts) {
    {
        AppStart killed(home.path());
        ASSERT_TRUE(killed.isUp()) << killed.output().toStdString();
        // It answers later starts, so its lock and its socket are there when it dies.
        AppStart handedOver(home.path());
        ASSERT_TRUE(handedOver.ends());
        ASSERT_EQ(handedOver.exitCode(), 0) << handedOver.output().toStdString();
        killed.killHard();
        ASSERT_TRUE(killed.ends());
    }
    AppStart next(home.path());
    ASSERT_TRUE(next.isUp()) << next.output().toStdString();
    // And it answers in the killed copy's place.
    AppStart later(home.path());
    ASSERT_TRUE(later.ends());
    EXPECT_EQ(later.exitCode(), 0) << later.output().toStdString();
    EXPECT_TRUE(next.says(QStringLiteral("brings its window forward"))) << next.output().toStdString();
}

} // namespace
} // namespace nembit
