#include "platform/qt/QtSingleInstance.h"

#include "base/Error.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QLocalServer>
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

// Mended: the lock lived in the runtime folder and was keyed on the folders together, so a start with another
// runtime folder, or with one of the two folders shared, ran beside the copy that had them.
TEST_F(QtSingleInstanceTest, ALaterStartOnTheSameFoldersIsHandedToTheRunningCopyAndOneOnOthersRuns) {
    QtSingleInstance running(folders, runtime);
    ASSERT_EQ(running.start(1s), Start::run);
    int broughtForward = 0;
    running.answer([&] {
        ++broughtForward;
        return true;
    });

    const struct Case {
        const char* name;
        std::vector<fs::path> folders;
        fs::path runtime;
    } cases[] = {
        {"the same folders, spelled another way", {dir / "data" / ".." / "data", dir / "config/"}, runtime},
        {"another runtime folder", folders, dir / "elsewhere"},
        {"the data folder with other settings", {dir / "data", dir / "other-config"}, runtime},
        {"the settings with another data folder", {dir / "other-data", dir / "config"}, runtime},
    };
    for (const Case& c : cases) {
        LaterStart later(c.folders, c.runtime, 30s);
        ASSERT_TRUE(later.hasEnded()) << c.name;
        EXPECT_EQ(later.result, Start::handedOver) << c.name;
    }
    EXPECT_EQ(broughtForward, int(std::size(cases)));
    // Each folder holds its own lock, where every start on it looks.
    for (const fs::path& folder : folders) EXPECT_TRUE(fs::exists(folder / QtSingleInstance::kLockFileName));

    LaterStart other({dir / "other-data", dir / "other-config"}, runtime, 30s);
    ASSERT_TRUE(other.hasEnded());
    EXPECT_EQ(other.result, Start::run);
    EXPECT_EQ(broughtForward, int(std::size(cases)));
}

// Mended: with the runtime folder read-only, or a socket path over the 108 bytes a socket's address holds,
// the running copy could not listen, and every later start waited for it to answer until it gave up.
TEST_F(QtSingleInstanceTest, ASocketThatCannotGoInTheRuntimeFolderGoesByNameAndLaterStartsStillReachIt) {
    test::writeFile(dir / "a-file", "not a folder");
    std::string longName = "run-";
    // 141 bytes in all.
    longName.resize(141 - (dir.path().string().size() + 1), 'x');
    ASSERT_EQ((dir / longName).string().size(), 141u);
    const struct Case {
        const char* name;
        fs::path runtime;
        bool byName;
    } cases[] = {
        {"a private runtime folder", runtime, false},
        {"a runtime path too long for a socket", dir / longName, true},
        {"a runtime folder that cannot be made", dir / "a-file" / "run", true},
    };
    for (const Case& c : cases) {
        QtSingleInstance running(folders, c.runtime);
        ASSERT_EQ(running.start(1s), Start::run) << c.name;
        running.answer([] { return true; });
        EXPECT_EQ(running.address().starts_with('@'), c.byName) << c.name << ": " << running.address();
        LaterStart later(folders, c.runtime, 30s);
        ASSERT_TRUE(later.hasEnded()) << c.name;
        EXPECT_EQ(later.result, Start::handedOver) << c.name;
    }
}

// Mended: a copy that could not listen kept every later start waiting for half a minute before it said the
// copy "did not answer".
TEST_F(QtSingleInstanceTest, ALaterStartIsToldAtOnceWhenTheRunningCopyHasNowhereToAnswer) {
    const fs::path unusable = dir / "a-file" / "run";
    test::writeFile(dir / "a-file", "not a folder");
    std::string name;
    {
        QtSingleInstance first(folders, unusable);
        ASSERT_EQ(first.start(1s), Start::run);
        first.answer([] { return true; });
        name = first.address();
    }
    ASSERT_TRUE(name.starts_with('@')) << name;
    // Another program holds that name, so the copy that now starts can answer nowhere.
    QLocalServer squatter;
    squatter.setSocketOptions(QLocalServer::AbstractNamespaceOption);
    ASSERT_TRUE(squatter.listen(QString::fromStdString(name.substr(1)))) << squatter.errorString().toStdString();
    QtSingleInstance running(folders, unusable);
    ASSERT_EQ(running.start(1s), Start::run);
    running.answer([] { return true; });
    EXPECT_EQ(running.address(), "");

    // Within the test's wait, far shorter than the later start's own bound.
    LaterStart later(folders, runtime, 10min);
    ASSERT_TRUE(later.hasEnded());
    EXPECT_EQ(later.result, Start::unreachable);
}

// A lock that cannot be taken stops the start with the reason; the app never runs unguarded.
TEST_F(QtSingleInstanceTest, AFolderWhoseLockCannotBeMadeStopsTheStartWithTheReason) {
    test::writeFile(dir / "a-file", "not a folder");
    QtSingleInstance blocked({dir / "config", dir / "a-file" / "data"}, runtime);
    try {
        blocked.start(1s);
        FAIL() << "the start went ahead without the lock";
    } catch (const Error& e) {
        const std::string sentence = e.what();
        EXPECT_NE(sentence.find((dir / "a-file").string()), std::string::npos) << sentence;
        EXPECT_NE(sentence.find("Not a directory"), std::string::npos) << sentence;
        EXPECT_NE(sentence.find("second copy"), std::string::npos) << sentence;
    }
    // The folder it could reach is not kept from the next start.
    LaterStart other({dir / "config"}, runtime, 1s);
    ASSERT_TRUE(other.hasEnded());
    EXPECT_EQ(other.result, Start::run);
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
