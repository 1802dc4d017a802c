// The app started where there is no desktop to show it on.
#include "ui/app/DesktopSession.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nembit {
namespace {

using namespace std::chrono_literals;

TEST(DesktopSession, ADisplayOrAPlatformThatNeedsNoneIsEnough) {
    const struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::vector<std::string> arguments;
        bool missing;
    } cases[] = {
        {"nothing set", {}, {}, true},
        {"empty names", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, {}, true},
        {"X11", {{"DISPLAY", ":0"}}, {}, false},
        {"Wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, false},
        {"X11 asked for, no display", {{"QT_QPA_PLATFORM", "xcb"}}, {}, true},
        {"Wayland or X11 asked for, no display", {{"QT_QPA_PLATFORM", "wayland;xcb"}}, {}, true},
        {"off screen", {{"QT_QPA_PLATFORM", "offscreen"}}, {}, false},
        {"off screen with options", {{"QT_QPA_PLATFORM", "offscreen:configfile=/tmp/screen.json"}}, {}, false},
        {"off screen by argument", {}, {"-platform", "offscreen"}, false},
        {"the argument wins", {{"QT_QPA_PLATFORM", "offscreen"}}, {"-platform", "xcb"}, true},
        {"a trailing -platform names nothing", {}, {"-platform"}, true},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"nembit"};
        for (const std::string& argument : c.arguments) argv.push_back(argument.c_str());
        const auto variable = [&](const char* name) -> const char* {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        };
        const auto missing = DesktopSession::missing(int(argv.size()), argv.data(), variable);
        EXPECT_EQ(missing.has_value(), c.missing) << c.name;
        if (missing) {
            EXPECT_EQ(*missing, DesktopSession::noDisplayLine()) << c.name;
        }
    }
}

struct Ended {
    int status = -1;
    bool signalled = false;
    std::string errors;
    std::string output;
};

// Runs the app with only `environment`, and its output; ends it should it outlast a minute.
Ended runApp(const std::vector<std::string>& environment) {
    Ended ended;
    int errors[2], output[2];
    if (::pipe2(errors, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return ended;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(NEMBIT_APP), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, NEMBIT_APP, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(errors[1]);
    ::close(output[1]);
    if (spawned != 0) return ended;
    // The pipes are read as the app writes, so a long message never stops it.
    const auto drain = [](int from, std::string& into) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(from, buffer, sizeof buffer)) > 0;) into.append(buffer, std::size_t(n));
        ::close(from);
    };
    std::thread readErrors(drain, errors[0], std::ref(ended.errors));
    std::thread readOutput(drain, output[0], std::ref(ended.output));
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    readErrors.join();
    readOutput.join();
    ended.signalled = WIFSIGNALED(status);
    ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended;
}

// Without a desktop session, or with a display that is not there, the app says so in one line and ends with its
// own status, before it touches the user's library.
TEST(DesktopSession, TheAppWithoutADesktopSaysSoInOneLineAndEnds) {
    const test::TempDir home;
    const std::vector<std::string> private_{"PATH=/usr/bin:/bin", "HOME=" + home.path().string(),
                                            "XDG_CONFIG_HOME=" + (home / "config").string(),
                                            "XDG_DATA_HOME=" + (home / "data").string(),
                                            "XDG_RUNTIME_DIR=" + home.path().string()};
    // A display number no server on this machine answers, and a compositor's socket that is not there.
    const std::string gone = ":" + std::to_string(900 + ::getpid() % 90);
    const std::string noCompositor = "nembit-gone-" + std::to_string(::getpid());
    const struct Case {
        const char* name;
        std::vector<std::string> environment;
        std::string line;
    } cases[] = {
        {"no display", {}, DesktopSession::noDisplayLine()},
        {"a display that is not there", {"DISPLAY=" + gone}, DesktopSession::noDisplayLine(gone)},
        // Mended: Wayland said so outside the category watched, and Qt aborted with its advice to reinstall.
        {"Wayland with no compositor", {"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=" + noCompositor},
         DesktopSession::noDisplayLine(noCompositor)},
        {"Wayland through EGL with no compositor", {"QT_QPA_PLATFORM=wayland-egl", "WAYLAND_DISPLAY=" + noCompositor},
         DesktopSession::noDisplayLine(noCompositor)},
        {"Wayland then X11, neither there", {"QT_QPA_PLATFORM=wayland;xcb", "WAYLAND_DISPLAY=" + noCompositor,
                                             "DISPLAY=" + gone}, DesktopSession::noDisplayLine(noCompositor)},
        // A Wayland platform whose plugin is not installed (as "wayland" is without qt6-wayland) is never tried.
        {"Wayland with no plugin for it", {"QT_QPA_PLATFORM=wayland-xcomposite-egl", "WAYLAND_DISPLAY=" + noCompositor},
         DesktopSession::noDisplayLine(noCompositor)},
    };
    for (const Case& c : cases) {
        std::vector<std::string> environment = private_;
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        const Ended ended = runApp(environment);
        EXPECT_FALSE(ended.signalled) << c.name << ": " << ended.errors;
        EXPECT_EQ(ended.status, DesktopSession::noDisplayStatus) << c.name << ": " << ended.errors;
        EXPECT_EQ(ended.errors, c.line + "\n") << c.name;
        EXPECT_FALSE(std::filesystem::exists(home / "data")) << c.name << ": nothing is made in the library";
    }
}

// Mended: every failure of Qt's start was told as a missing display, so a platform plugin that could not be loaded
// (a library it needs missing or broken) sent the user looking for a display that was there all along.
TEST(DesktopSession, AStartFailureOtherThanTheDisplayIsToldInQtsOwnWords) {
    const test::TempDir home;
    // A broken copy of the library the X11 platform plugin is built on, found before the system's.
    test::writeFile(home / "lib" / "libQt6XcbQpa.so.6", "");
    const char* display = std::getenv("DISPLAY");
    const Ended ended = runApp({"PATH=/usr/bin:/bin", "HOME=" + home.path().string(),
                                "XDG_CONFIG_HOME=" + (home / "config").string(),
                                "XDG_DATA_HOME=" + (home / "data").string(), "XDG_RUNTIME_DIR=" + home.path().string(),
                                std::string("DISPLAY=") + (display && *display ? display : ":0"),
                                "LD_LIBRARY_PATH=" + (home / "lib").string(), "QT_QPA_PLATFORM=xcb"});
    EXPECT_NE(ended.status, DesktopSession::noDisplayStatus) << ended.errors;
    EXPECT_EQ(ended.errors.find("needs a desktop session"), std::string::npos) << ended.errors;
    EXPECT_NE(ended.errors.find("Could not load the Qt platform plugin \"xcb\""), std::string::npos) << ended.errors;
    EXPECT_NE(ended.errors.find("no Qt platform plugin could be initialized"), std::string::npos) << ended.errors;
    EXPECT_FALSE(std::filesystem::exists(home / "data")) << "nothing is made in the library";
}

} // namespace
} // namespace nembit
