// The app's binary started as a user starts it, more than once, over private data folders.
#include "support/QtTestApp.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include <signal.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One start of the app. Nothing it might send leaves this computer: every request goes to a closed port
// on 127.0.0.1. Whatever is still running at the end is asked to quit, then killed.
class AppStart {
public:
    explicit AppStart(const fs::path& home) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto& [variable, folder] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_HOME", "config"},
                                              std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_STATE_HOME", "state"}})
            environment.insert(QString::fromUtf8(variable), QString::fromStdString((home / folder).string()));
        for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"})
            environment.insert(QString::fromUtf8(proxy), QStringLiteral("http://127.0.0.1:9"));
        environment.remove(QStringLiteral("no_proxy"));
        environment.remove(QStringLiteral("NO_PROXY"));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral(NEMBIT_APP), {});
    }
    ~AppStart() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(30000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }

    // Whether the app has written `text`, waiting for it at most a generous minute.
    bool says(const QString& text) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            output_ += QString::fromUtf8(process_.readAll());
            if (output_.contains(text)) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms || process_.state() == QProcess::NotRunning) return false;
            process_.waitForReadyRead(int(left.count()));
        }
    }
    // Its window is up; it has the data folders from before that.
    bool isUp() { return says(QStringLiteral("[nembit] build ")); }
    bool ends() { return process_.state() == QProcess::NotRunning || process_.waitForFinished(60000); }
    bool isRunning() const { return process_.state() == QProcess::Running; }
    int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
    void killHard() { ::kill(pid_t(process_.processId()), SIGKILL); }
    const QString& output() const { return output_; }

private:
    QProcess process_;
    QString output_;
};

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
