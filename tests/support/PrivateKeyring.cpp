/*
 * Starts a session bus and then a keyring daemon as child processes, and questions them by running
 * dbus-send and searching what it prints. The constructor keeps a fixed order: the run directory,
 * the bus, its socket file, the keyring with its password on a pipe, then the keyring's name on
 * the bus. A step that fails returns early with started_ still false, and the destructor stops
 * whatever did start. Children get only the variables environmentFor lists, so the home and
 * session bus of whoever runs the tests do not reach them.
 */
#include "support/PrivateKeyring.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nembit::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kPassword = "nembit-private";

// An empty `bus` leaves the address out, as the bus daemon itself needs. DISPLAY and XAUTHORITY
// are passed on only when asked for and set.
std::vector<std::string> environmentFor(const std::filesystem::path& dir, const std::string& bus, bool display) {
    std::vector<std::string> environment{"PATH=/usr/bin:/bin:/usr/libexec", "HOME=" + dir.string(),
                                         "XDG_DATA_HOME=" + (dir / "data").string(),
                                         "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                         "XDG_RUNTIME_DIR=" + (dir / "run").string()};
    if (!bus.empty()) environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
    if (display)
        for (const char* variable : {"DISPLAY", "XAUTHORITY"})
            if (const char* value = std::getenv(variable)) environment.push_back(std::string(variable) + "=" + value);
    return environment;
}

// Starts `argv` with `environment`; `input` on its standard input and its standard output into `output` when
// given, else both from and to nowhere.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int input = -1,
            int output = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy dup2 makes is not close-on-exec, so a pipe opened with O_CLOEXEC reaches the child
    // as this stream alone.
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Both arrays borrow the strings' own memory and must end in a null pointer.
    std::vector<char*> args, envp;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Reaps the child as well as ending it: five seconds to obey SIGTERM, then SIGKILL. The guard
// matters because kill() takes 0 and -1 as groups of processes, and -1 stands here for a child
// that was not started.
void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + 5s;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// What a command wrote on its standard output, once it has ended.
std::string outputOf(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
    const pid_t pid = spawn(argv, environment, -1, pipe[1]);
    ::close(pipe[1]);
    std::string output;
    char buffer[4096];
    // Read to the end before waiting, or a child with more output than the pipe holds would block
    // for good. The end comes only because the parent has closed its own write end.
    for (ssize_t n; pid > 0 && (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) output.append(buffer, std::size_t(n));
    ::close(pipe[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return output;
}

} // namespace

PrivateKeyring::PrivateKeyring(bool showPrompts) {
    std::filesystem::create_directories(dir_ / "run");
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
    address_ = "unix:path=" + (dir_ / "bus").string();
    // The bus starts the prompt with its own environment.
    bus_ = spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_},
                 environmentFor(dir_.path(), "", showPrompts));
    if (bus_ <= 0) return;
    // One deadline serves both waits: if the socket takes 10 s to appear, the keyring has 20 s
    // left.
    const auto deadline = Clock::now() + 30s;
    while (!std::filesystem::exists(dir_ / "bus") && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // O_CLOEXEC keeps the daemon from inheriting the write end, which would hold back the end of
    // input that follows the password.
    int password[2];
    if (::pipe2(password, O_CLOEXEC) != 0) return;
    keyring_ = spawn({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                     environmentFor(dir_.path(), address_, showPrompts), password[0]);
    ::close(password[0]);
    const std::string text = kPassword;
    const bool told = ::write(password[1], text.data(), text.size()) == ssize_t(text.size());
    ::close(password[1]);
    if (keyring_ <= 0 || !told) return;
    // Asks at least once, even when the first wait used up the time.
    while (!(started_ = hasOwner("org.freedesktop.secrets")) && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
}

// The keyring goes first, while its bus is still there; dir_ is destroyed only after both have
// ended.
PrivateKeyring::~PrivateKeyring() {
    stop(keyring_);
    stop(bus_);
}

// NameHasOwner does not start a service, so asking for the prompter does not bring it up. A failed
// dbus-send prints no reply and counts as no owner.
bool PrivateKeyring::hasOwner(const std::string& name) const {
    const std::string reply =
        outputOf({"/usr/bin/dbus-send", "--bus=" + address_, "--print-reply", "--reply-timeout=5000",
                  "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                  "string:" + name},
                 environmentFor(dir_.path(), address_, false));
    return reply.find("boolean true") != std::string::npos;
}

// The Secret Service replies with the objects it locked, so the collection's path in the reply
// means it was locked; an error reply leaves the output without it.
bool PrivateKeyring::lock() const {
    const std::string reply = outputOf(
        {"/usr/bin/dbus-send", "--bus=" + address_, "--print-reply", "--reply-timeout=5000",
         "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
         "array:objpath:/org/freedesktop/secrets/collection/login"},
        environmentFor(dir_.path(), address_, false));
    return reply.find("/org/freedesktop/secrets/collection/login") != std::string::npos;
}

// Checks before looking at the time, so a `bound` of zero still asks once.
bool PrivateKeyring::promptShows(std::chrono::milliseconds bound) const {
    const auto deadline = Clock::now() + bound;
    for (;;) {
        if (hasOwner("org.gnome.keyring.SystemPrompter")) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
}

} // namespace nembit::test
