/*
 * Gives a folder a small tmpfs inside a private mount namespace, so that writes there really run
 * out of space. onFullDisk forks a child that mounts and fills it, runs the work and sends the
 * answer back through a pipe. FullDiskFolder instead forks a helper that only keeps the namespace
 * alive; this process reaches its files through /proc, and started programs join it with setns.
 */
#include "support/FullDisk.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace nembit::test {

namespace {

// A write may take only part of the bytes, so what was taken is dropped from the front and the
// rest tried again. An interrupted write is repeated; any other failure ends it with false.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

// A new mount namespace, as root or through a user namespace of our own.
bool ownMountNamespace() {
    if (::unshare(CLONE_NEWNS) == 0) return true;
    // Read before unshare: inside a new user namespace without a mapping, both calls would give
    // the overflow id instead.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    const auto put = [](const char* file, const std::string& text) {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        const bool ok = fd >= 0 && writeAll(fd, text);
        if (fd >= 0) ::close(fd);
        return ok;
    };
    // The kernel lets an unprivileged process write gid_map only once setgroups is denied, so this
    // comes first.
    put("/proc/self/setgroups", "deny");
    // Maps root inside to the caller outside, for a single id: user 1000 writes "0 1000 1".
    return put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// In the child: the folder becomes a full tmpfs; false when it cannot.
bool fillUp(const std::filesystem::path& folder) {
    if (!ownMountNamespace()) return false;
    // Nothing mounted here reaches the rest of the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0) return false;
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // Tells a full disk from any other write failure. It is read before close, which could change
    // errno.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

} // namespace

std::optional<std::string> onFullDisk(const std::filesystem::path& folder, const std::function<std::string()>& work) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(pipeEnds[0]);
        // Status 3 is kept for a machine that cannot provide the disk, and the parent turns it
        // into nullopt; 4 means the answer could not be sent. _exit skips the exit handlers and
        // stdio buffers copied from the parent.
        if (!fillUp(folder)) ::_exit(3);
        std::string answer;
        try {
            answer = work();
        } catch (const std::exception& e) {
            answer = std::string("unexpected exception: ") + e.what();
        }
        ::_exit(writeAll(pipeEnds[1], answer) ? 0 : 4);
    }
    ::close(pipeEnds[1]);
    // The parent has closed its own write end by now; otherwise the read below would never see end
    // of file when the child ends.
    std::string answer;
    char buffer[4096];
    // One deadline covers the whole exchange. The time left is worked out anew before each poll,
    // so a child that answers in small pieces gains no extra time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(child, SIGKILL);
            break;
        }
        pollfd wait{pipeEnds[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        // A timeout goes back to the top, where the spent deadline kills the child. Its wait
        // status then shows a signal, so the caller gets the failure text.
        if (ready <= 0) continue;
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, std::size_t(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child process failed (status " + std::to_string(status) + ")";
    return answer;
}

// The helper mounts the tmpfs, reports 'y' or 'n' on one pipe, then blocks reading the other until
// this object closes its end. An early return leaves holder_ at -1, so available() is false.
FullDiskFolder::FullDiskFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    int ready[2], hold[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    // Close-on-exec matters here: a started program that inherited the writing end would keep the
    // helper waiting after this object had closed its own.
    if (::pipe2(hold, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    const std::string target = folder_.string();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(hold[1]);
        // Only system calls from here: the test's process has threads.
        const bool made = ownMountNamespace() && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                          ::mount("tmpfs", target.c_str(), "tmpfs", 0, "size=512k,mode=0700") == 0;
        const char answer = made ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1 || !made) ::_exit(3);
        char ignored;
        while (::read(hold[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    // Stays 'n' when the fork fails, when 30 seconds pass, or when the helper ends without a word.
    char answer = 'n';
    if (child > 0) {
        pollfd wait{ready[0], POLLIN, 0};
        if (::poll(&wait, 1, 30000) == 1 && ::read(ready[0], &answer, 1) != 1) answer = 'n';
    }
    ::close(ready[0]);
    // Kept on failure too, so that the destructor closes it either way.
    hold_ = hold[1];
    if (answer == 'y') {
        holder_ = child;
        return;
    }
    if (child > 0) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

FullDiskFolder::~FullDiskFolder() {
    // Closing comes before waiting: the helper leaves only when its read meets end of file, so the
    // other order would hang.
    if (hold_ >= 0) ::close(hold_);
    if (holder_ > 0) {
        while (::waitpid(holder_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

std::filesystem::path FullDiskFolder::inside(const std::filesystem::path& path) const {
    // The helper's root directory shows its mounts. relative_path drops the leading slash, since
    // joining an absolute path would replace the left side: /tmp/d/a with helper 42 becomes
    // /proc/42/root/tmp/d/a.
    return std::filesystem::path("/proc/" + std::to_string(holder_) + "/root") / path.relative_path();
}

bool FullDiskFolder::fill() {
    // Appending lets a later fill() add to the filler already there instead of writing over it.
    const int fd = ::open(inside(folder_ / ".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // Saved now, because the byte loop below ends in a failed write of its own.
    const bool full = errno == ENOSPC;
    // What is left is less than a block: a byte at a time takes it too.
    while (full && ::write(fd, "x", 1) > 0) {
    }
    ::close(fd);
    return full;
}

void FullDiskFolder::freeRoom() { ::unlink(inside(folder_ / ".filler").c_str()); }

std::function<void()> FullDiskFolder::enterInChild() const {
    char user[64], mounts[64];
    std::snprintf(user, sizeof user, "/proc/%d/ns/user", holder_);
    std::snprintf(mounts, sizeof mounts, "/proc/%d/ns/mnt", holder_);
    return [user = std::string(user), mounts = std::string(mounts)] {
        // A user other than root reaches the mounts through the user namespace that holds them.
        if (::getuid() != 0) {
            // The user namespace is joined first, as it grants the capabilities that joining the
            // mount namespace needs.
            const int fd = ::open(user.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::setns(fd, CLONE_NEWUSER) != 0) ::_exit(kNoFullDisk);
            ::close(fd);
        }
        const int fd = ::open(mounts.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNS) != 0) ::_exit(kNoFullDisk);
        ::close(fd);
    };
}

} // namespace nembit::test
