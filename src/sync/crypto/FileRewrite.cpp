/*
 * Streams one file into another through the caller's transform, which pulls bytes with a reader
 * and pushes them with a writer, both bound to handles opened here. The handles last only for the
 * call, so the transform must not keep the reader or writer. When the transform or the final close
 * fails, the partial destination is deleted before the exception travels on.
 */
#include "sync/crypto/FileRewrite.h"

#include "base/Error.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace nembit {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and tells whether the close went through.
    bool close() {
        // Forgets the descriptor before closing it, so the destructor cannot close a number the
        // system may have handed out again.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path) {
    throw Error(what + " " + path.string() + " (" + std::generic_category().message(errno) + ").");
}

} // namespace

void rewriteFileThroughHandles(const std::filesystem::path& source, const std::filesystem::path& destination,
                               const ByteTransform& transform) {
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) fail("Could not open", source);
    // The source is already open here, so a missing source leaves the old destination untouched.
    // O_EXCL below then insists on a fresh file, so mode 0600 applies and not an old file's mode.
    if (::unlink(destination.c_str()) != 0 && errno != ENOENT) fail("Could not replace", destination);
    Fd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) fail("Could not write", destination);

    const ByteReader reader = [&](std::string& block, std::size_t count) {
        block.resize(count);
        std::size_t have = 0;
        while (have < count) {
            const ssize_t n = ::read(in.get(), block.data() + have, count - have);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("Could not read", source);
            }
            if (n == 0) break;
            have += static_cast<std::size_t>(n);
        }
        block.resize(have);
    };
    const ByteWriter writer = [&](std::string_view block) {
        while (!block.empty()) {
            const ssize_t n = ::write(out.get(), block.data(), block.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("Could not write", destination);
            }
            block.remove_prefix(static_cast<std::size_t>(n));
        }
    };
    try {
        transform(reader, writer);
        // Close can report a delayed write error, so it has to go through before the copy counts
        // as done.
        if (!out.close()) fail("Could not write", destination);
    } catch (...) {
        out.close();
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        throw;
    }
}

} // namespace nembit
