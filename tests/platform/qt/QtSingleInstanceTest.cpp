#include "platform/qt/QtSingleInstance.h"

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Start = QtSingleInstance::Start;

// Two copies of the app in one process: each lock is a file description of its own, as in two processes.
class QtSingleInstanceTest : public ::testing::Test {
protected:
    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    test::TempDir dir;
    const fs::path runtime = dir / "run";
    const std::vector<fs::path> folders{dir / "data", dir / "config"};

    // A later start on another thread, while this one runs the event loop the running copy answers on.
    struct LaterStart {
        std::atomic<bool> ended{false};
        Start result = Start::stillBusy;
        std::thread thread;
        LaterStart(std::vector<fs::path> folders, fs::path runtime, std::chrono::milliseconds bound)
            : thread([this, folders = std::move(folders), runtime = std::move(runtime), bound] {
                  result = QtSingleInstance(folders, runtime).start(bound);
                  ended = true;
              }) {}
        ~LaterStart() { thread.join(); }
        bool hasEnded() { return QTest::qWaitFor([this] { return ended.load(); }, 30000); }
    };
};

TEST_F(QtSingleInstanceTest, ALaterStartOnTheSameFoldersIsHandedToTheRunningCopyAndOneOnOthersRuns) {
    QtSingleInstance running(folders, runtime);
    ASSERT_EQ(running.start(1s), Start::run);
    int broughtForward = 0;
    running.answer([&] {
        ++broughtForward;
        return true;
    });

    // The same folders, spelled another way.
    LaterStart same({dir / "data" / ".." / "data", dir / "config/"}, runtime, 30s);
    ASSERT_TRUE(same.hasEnded());
    EXPECT_EQ(same.result, Start::handedOver);
    EXPECT_EQ(broughtForward, 1);

    LaterStart other({dir / "other-data", dir / "config"}, runtime, 30s);
    ASSERT_TRUE(other.hasEnded());
    EXPECT_EQ(other.result, Start::run);
    EXPECT_EQ(broughtForward, 1);
}

TEST_F(QtSingleInstanceTest, ALaterStartDuringTheRunningCopysQuitWaitsForItToEndThenRuns) {
    auto running = std::make_unique<QtSingleInstance>(folders, runtime);
    ASSERT_EQ(running->start(1s), Start::run);
    int asked = 0;
    running->answer([&] {
        ++asked;
        return false; // quitting
    });

    LaterStart later(folders, runtime, 60s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked >= 2; }, 30000)) << "the later start keeps asking";
    EXPECT_FALSE(later.ended.load()) << "it waits while the running copy quits";
    running.reset();
    ASSERT_TRUE(later.hasEnded());
    EXPECT_EQ(later.result, Start::run);
}

TEST_F(QtSingleInstanceTest, ALaterStartGivesUpOnACopyThatNeitherAnswersNorEnds) {
    QtSingleInstance running(folders, runtime);
    ASSERT_EQ(running.start(1s), Start::run);
    running.answer([] { return true; });
    // The running copy's loop does not turn while this thread waits, as when its main thread hangs.
    EXPECT_EQ(QtSingleInstance(folders, runtime).start(300ms), Start::stillBusy);
}

} // namespace
} // namespace nembit
