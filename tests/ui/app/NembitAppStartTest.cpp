// The app's binary started as a user starts it, more than once, over private data folders.
#include "support/AppStart.h"
#include "support/QtTestApp.h"
#include "support/ReadOnlyFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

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

// How soon a second start ends by handing over or refusing: far below the half minute it used to wait for an
// answer that could not come, with room for a loaded machine.
constexpr auto kPromptly = 10s;

QProcessEnvironment changed(std::initializer_list<std::pair<const char*, std::string>> variables) {
    QProcessEnvironment environment;
    for (const auto& [variable, value] : variables)
        environment.insert(QString::fromUtf8(variable), QString::fromStdString(value));
    return environment;
}

// A second start on the same library ends, handed to the first copy, which goes on; `second` is made now.
void expectHandedOver(AppStart& first, const std::function<std::unique_ptr<AppStart>()>& startSecond) {
    const auto startedAt = std::chrono::steady_clock::now();
    const auto second = startSecond();
    ASSERT_TRUE(second->ends()) << second->output().toStdString();
    EXPECT_LT(std::chrono::steady_clock::now() - startedAt, kPromptly) << second->output().toStdString();
    EXPECT_EQ(second->exitCode(), 0) << second->output().toStdString();
    EXPECT_FALSE(second->output().contains(QStringLiteral("[nembit] build "))) << "it opened no window of its own";
    EXPECT_TRUE(first.says(QStringLiteral("brings its window forward"))) << first.output().toStdString();
    EXPECT_TRUE(first.isRunning());
}

// Mended: with a read-only runtime folder both copies ran on the same library.
TEST_F(NembitAppStartTest, WithAReadOnlyRuntimeFolderASecondStartIsStillHandedOver) {
    const fs::path runtime = home / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    if (!test::canMakeFoldersReadOnly(runtime)) GTEST_SKIP() << "this machine gives a child no mount namespace";
    const auto readOnlyRuntime = [&] {
        return std::make_unique<AppStart>(home.path(), changed({{"XDG_RUNTIME_DIR", runtime.string()}}),
                                          test::readOnlyInChild(runtime));
    };
    const auto first = readOnlyRuntime();
    ASSERT_TRUE(first->isUp()) << first->output().toStdString();
    expectHandedOver(*first, readOnlyRuntime);
    EXPECT_TRUE(fs::is_empty(runtime)) << "nothing could be written there";
}

// Mended: with a runtime folder whose socket path is longer than a socket's address holds, the first copy could
// not listen, and every later start waited 28 seconds to say it "did not answer".
TEST_F(NembitAppStartTest, WithARuntimePathTooLongForASocketASecondStartIsHandedOverSoon) {
    std::string name = "run-";
    name.resize(141 - (home.path().string().size() + 1), 'x');
    const fs::path runtime = home / name;
    ASSERT_EQ(runtime.string().size(), 141u);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const auto longRuntime = [&] {
        return std::make_unique<AppStart>(home.path(), changed({{"XDG_RUNTIME_DIR", runtime.string()}}));
    };
    const auto first = longRuntime();
    ASSERT_TRUE(first->isUp()) << first->output().toStdString();
    expectHandedOver(*first, longRuntime);
}

// Mended: a start from a shell with other settings folders ran beside the first copy on the same library.
TEST_F(NembitAppStartTest, ASecondStartWithOtherSettingsOnTheSameLibraryIsHandedOver) {
    AppStart first(home.path());
    ASSERT_TRUE(first.isUp()) << first.output().toStdString();
    expectHandedOver(first, [&] {
        return std::make_unique<AppStart>(home.path(), changed({{"XDG_CONFIG_HOME", (home / "config-2").string()}}));
    });
}

// The settings are rewritten whole by the copy that has them, so two copies over one settings folder would undo
// each other's changes whatever library each has.
TEST_F(NembitAppStartTest, ASecondStartWithTheSameSettingsOverAnotherLibraryIsHandedOver) {
    AppStart first(home.path());
    ASSERT_TRUE(first.isUp()) << first.output().toStdString();
    expectHandedOver(first, [&] {
        return std::make_unique<AppStart>(home.path(), changed({{"XDG_DATA_HOME", (home / "data-2").string()}}));
    });
}

// Mended: a settings or data folder that cannot be written (a managed desktop, a disk remounted read-only)
// stopped the start, as its lock file could not be made or opened for writing. No copy can write such a folder,
// and a lock file already there is locked through a read; the other folder's lock still keeps a second copy off.
TEST_F(NembitAppStartTest, WithAReadOnlySettingsOrDataFolderTheAppStartsAndASecondStartIsHandedOver) {
    if (!test::canMakeFoldersReadOnly(home.path())) GTEST_SKIP() << "this machine gives a child no mount namespace";
    const struct Case {
        const char* name;
        const char* readOnly;
        bool startedBefore;
    } cases[] = {
        {"settings never written", "config", false},
        {"settings with the lock file of an earlier start", "config", true},
        {"a library with the lock file of an earlier start", "data", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir user;
        const fs::path folder = user / c.readOnly;
        fs::create_directories(folder);
        if (c.startedBefore) {
            AppStart earlier(user.path());
            ASSERT_TRUE(earlier.isUp()) << earlier.output().toStdString();
            earlier.quit();
            ASSERT_TRUE(earlier.ends()) << earlier.output().toStdString();
            ASSERT_TRUE(fs::exists(folder / "nembit" / "nembit.lock"));
        }
        const auto readOnly = [&] {
            return std::make_unique<AppStart>(user.path(), changed({}), test::readOnlyInChild(folder));
        };
        const auto first = readOnly();
        ASSERT_TRUE(first->isUp()) << first->output().toStdString();
        if (std::string_view(c.readOnly) == "config") {
            // The notice says the folder cannot be written, from why the settings could not be saved.
            EXPECT_TRUE(first->says(QStringLiteral("Could not save user-defaults.json: the temporary file could not "
                                                   "be created (Read-only file system)")))
                << first->output().toStdString();
        }
        expectHandedOver(*first, readOnly);
    }
}

// Mended: a lock that could not be made let the app run unguarded; the sentence that says why now stands alone
// where no one could answer a window (the offscreen platform these tests run on held such a start for good).
TEST_F(NembitAppStartTest, AStartThatCannotLockItsLibraryRefusesWithTheReason) {
    test::writeFile(home / "not-a-folder", "a file where the data folder would be");
    const auto startedAt = std::chrono::steady_clock::now();
    AppStart refused(home.path(), changed({{"XDG_DATA_HOME", (home / "not-a-folder").string()}}));
    ASSERT_TRUE(refused.ends()) << refused.output().toStdString();
    EXPECT_LT(std::chrono::steady_clock::now() - startedAt, kPromptly);
    EXPECT_EQ(refused.exitCode(), 1) << refused.output().toStdString();
    EXPECT_TRUE(refused.output().contains(QStringLiteral("nembit cannot start: it could not make the folder nembit in ") +
                                          QString::fromStdString((home / "not-a-folder").string())))
        << refused.output().toStdString();
    EXPECT_FALSE(refused.output().contains(QStringLiteral("[nembit] build "))) << "it opened a window all the same";
}

} // namespace
} // namespace nembit
