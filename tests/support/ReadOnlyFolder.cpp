#include "support/ReadOnlyFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nembit::test {

namespace {

// Only system calls, and nothing made here: this runs between fork and exec of a process with threads.
bool put(const char* file, const std::string& text) {
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0) ::close(fd);
    return ok;
}

struct Mapping {
    std::string uid, gid;
};

bool makeReadOnly(const std::string& folder, const Mapping& mapping) {
    if (::unshare(CLONE_NEWNS) != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        put("/proc/self/setgroups", "deny");
        if (!put("/proc/self/uid_map", mapping.uid) || !put("/proc/self/gid_map", mapping.gid)) return false;
    }
    // Nothing mounted here reaches the rest of the machine.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

Mapping ownIds() {
    // The same user inside as outside, so the copies' sockets still see one user.
    const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    return {uid + " " + uid + " 1", gid + " " + gid + " 1"};
}

} // namespace

std::function<void()> readOnlyInChild(const std::filesystem::path& folder) {
    return [folder = folder.string(), mapping = ownIds()] {
        if (!makeReadOnly(folder, mapping)) ::_exit(kNoReadOnlyFolder);
    };
}

bool canMakeFoldersReadOnly(const std::filesystem::path& folder) {
    const auto inChild = readOnlyInChild(folder);
    const std::string probe = (folder / "probe").string();
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        inChild();
        // Read-only to this user too, root included.
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ::_exit(fd < 0 && errno == EROFS ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace nembit::test
