// The end of the app's process when work still runs on the shared pool at the quit.
#include "base/UserDefaults.h"
#include "support/TempDir.h"
#include "wiring/ProcessEnd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The child program over the folders of `home`, its standard input a pipe this end holds, its output read as it
// comes.
class Child {
public:
    Child(const fs::path& home, const std::string& mode) {
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        const std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=" + home.string(),
                                                   "XDG_CONFIG_HOME=" + (home / "config").string(),
                                                   "XDG_DATA_HOME=" + (home / "data").string()};
        std::vector<char*> envp;
        for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        std::string modeArgument = mode;
        char* argv[] = {const_cast<char*>(NEMBIT_PROCESS_END_CHILD), modeArgument.data(), nullptr};
        const int spawned = ::posix_spawn(&pid_, NEMBIT_PROCESS_END_CHILD, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        if (spawned != 0) {
            pid_ = -1;
            ::close(output[0]);
            return;
        }
        reader_ = std::thread([this, from = output[0]] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(from, buffer, sizeof buffer)) > 0;) {
                std::lock_guard lock(mutex_);
                output_.append(buffer, std::size_t(n));
                arrived_.notify_all();
            }
            ::close(from);
            std::lock_guard lock(mutex_);
            closed_ = true;
            arrived_.notify_all();
        });
    }
    ~Child() {
        release();
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable()) reader_.join();
    }

    bool started() const { return pid_ > 0; }
    // Whether it has written `text`, waiting for it at most `bound`.
    bool says(const std::string& text, std::chrono::milliseconds bound = 60s) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, bound, [&] { return closed_ || output_.find(text) != std::string::npos; }) &&
               output_.find(text) != std::string::npos;
    }
    std::string output() {
        std::lock_guard lock(mutex_);
        return output_;
    }
    // Lets its held task have its read.
    void release() {
        if (input_ >= 0) ::close(input_);
        input_ = -1;
    }
    // Whether it ended within `bound`, and how: the exit status, or -1 when a signal ended it.
    bool ends(std::chrono::milliseconds bound) {
        const auto deadline = Clock::now() + bound;
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) return false;
            // The end of its output comes with its end.
            std::unique_lock lock(mutex_);
            arrived_.wait_for(lock, 10ms, [this] { return closed_; });
        }
        ended_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
    int status() const { return status_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    bool ended_ = false;
    int status_ = -1;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::string output_;
    bool closed_ = false;
    std::thread reader_;
};

// Mended: the process waited two seconds for the pool, then destroyed the settings, the engines and the
// other objects made after the pool while its task still ran, and then waited on the pool's threads for good.
// When it ends at once, the settings' writer is still behind the last change: that write is waited for.
TEST(ProcessEnd, WorkHeldPastTheBoundLeavesTheObjectsItUsesAndTheProcessEndsWithTheSettingsWritten) {
    const struct Case {
        const char* mode;
        bool held;
    } cases[] = {{"held", true}, {"brief", false}};
    for (const Case& c : cases) {
        const test::TempDir home;
        fs::create_directories(home / "config" / "nembit");
        Child child(home.path(), c.mode);
        ASSERT_TRUE(child.started()) << c.mode;
        ASSERT_TRUE(child.says("[child] quitting")) << c.mode << ": " << child.output();
        const auto quitAt = Clock::now();
        if (c.held) {
            // Once the bound has passed, the held task goes on, into whatever was destroyed by then, and the
            // settings' writer with it.
            EXPECT_TRUE(child.says("background work was still running")) << child.output();
            child.release();
        }
        ASSERT_TRUE(child.ends(60s)) << c.mode << ": still running a minute after the quit:\n" << child.output();
        const auto took = Clock::now() - quitAt;
        EXPECT_EQ(child.status(), 0) << c.mode << ": " << child.output();
        EXPECT_LT(took, kWorkAfterQuitBound + 1s) << c.mode;
        EXPECT_EQ(child.output().find("[child] destroyed") != std::string::npos, !c.held)
            << c.mode << ": the objects of static lifetime are destroyed only when no work still uses them\n"
            << child.output();
        const UserDefaults written(home / "config" / "nembit" / "user-defaults.json");
        EXPECT_EQ(written.string("beforeQuit"), "kept") << c.mode << ": the last change before the quit is on disk";
    }
}

} // namespace
} // namespace nembit
