#include "base/AtomicFile.h"

#include "base/Error.h"
#include "base/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <climits>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>
#include <unistd.h>

namespace nembit {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, const char* what, int err) {
    if (isDiskFull(path.has_parent_path() ? path.parent_path() : fs::path("."), err))
        throw SaveError(path.filename().string(), SaveError::kDiskFull, err);
    throw SaveError(path.filename().string(), std::string(what) + " (" + std::strerror(err) + ")", err);
}

// The longest file name the folder's file system takes.
std::size_t nameLimit(const fs::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

constexpr std::string_view kTemporaryInfix = ".tmp-";

// What a save's temporary name tells: ".<name>.tmp-<pid>-" and the six characters
// mkstemp draws, or, from versions before the pid was recorded, ".<name>.tmp-" and
// the six characters alone.
struct SaveTemporaryName {
    std::optional<pid_t> writer;
};

std::optional<SaveTemporaryName> saveTemporaryName(std::string_view name) {
    const auto infix = name.rfind(kTemporaryInfix);
    if (name.size() < 2 || name[0] != '.' || infix == std::string_view::npos || infix < 2) return std::nullopt;
    std::string_view rest = name.substr(infix + kTemporaryInfix.size());
    SaveTemporaryName parsed;
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        const std::string_view digits = rest.substr(0, dash);
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        parsed.writer = static_cast<pid_t>(std::stol(std::string(digits)));
        rest.remove_prefix(dash + 1);
    }
    const bool drawn = rest.size() == 6 && std::all_of(rest.begin(), rest.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c));
                       });
    return drawn ? std::optional(parsed) : std::nullopt;
}

std::optional<std::string> executableOf(const std::string& process) {
    std::error_code ec;
    const fs::path target = fs::read_symlink("/proc/" + process + "/exe", ec);
    return ec ? std::nullopt : std::optional(target.string());
}

// Whether the process is alive and runs this program (one whose program cannot
// be read is given the benefit of the doubt).
bool isLiveCopyOfThisApp(pid_t pid) {
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) return false;
    const auto theirs = executableOf(std::to_string(pid));
    return !theirs || theirs == executableOf("self");
}

// Whether a save still writes the file: its writer holds a lock on it until it is renamed.
bool isLocked(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

void fsyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void writeFileAtomically(const fs::path& path, std::string_view bytes) {
    writeFileAtomically(path, std::vector<std::string_view>{bytes});
}

namespace {

// Writes a new file beside `path`, flushed to disk and closed, and answers
// where: `fill` writes the bytes into the open descriptor and answers 0, or
// what failed and its errno.
struct FillFailure {
    const char* what = nullptr;
    int err = 0;
};
template <typename Fill>
fs::path writeTemporary(const fs::path& path, bool makeFolders, Fill&& fill) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    try {
        if (makeFolders) createPrivateFolders(folder);
    } catch (const Error&) {
        // mkstemp below reports the failure with the file's name.
    }
    // The writer's pid in the name and a lock while it writes tell the start-up
    // sweep which temporary files a live save still needs.
    std::string tmpl =
        temporaryPathBeside(path, std::string(kTemporaryInfix) + std::to_string(::getpid()) + "-XXXXXX").string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        int err = errno;
        // A folder that could not be made tells why, as a read-only disk does.
        if (err == ENOENT && makeFolders) {
            std::error_code why;
            fs::create_directories(folder, why);
            if (why) err = why.value();
        }
        fail(path, "the temporary file could not be created", err);
    }
    ::flock(fd, LOCK_EX | LOCK_NB);
    const fs::path tmp = tmpl;
    auto abandon = [&](const char* what, int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        fail(path, what, err);
    };
    if (const FillFailure failure = fill(fd); failure.what) abandon(failure.what, failure.err);
    if (::fchmod(fd, 0600) != 0) abandon("setting its permissions failed", errno);
    if (::fsync(fd) != 0) abandon("flushing to disk failed", errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail(path, "closing failed", err);
    }
    return tmp;
}

// Puts the finished temporary `tmp` in the place of `path`; removes it when that fails.
void replaceWithTemporary(const fs::path& tmp, const fs::path& path) {
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        fail(path, "replacing the old file failed", err);
    }
    fsyncFolder(path.has_parent_path() ? path.parent_path() : fs::path("."));
}

template <typename Fill>
void saveThroughTemporary(const fs::path& path, bool makeFolders, Fill&& fill) {
    replaceWithTemporary(writeTemporary(path, makeFolders, std::forward<Fill>(fill)), path);
}

FillFailure writePieces(int fd, const std::vector<std::string_view>& pieces, const WrittenStretch& written) {
    // Many small pieces (a state file's items) go out a batch per call; a batch holds a few megabytes at most,
    // so a writer told what went out can let its pages go before the next are read.
    constexpr std::size_t kBatchBytes = std::size_t{4} << 20;
    std::vector<iovec> batch;
    std::size_t next = 0, skip = 0;
    while (next < pieces.size()) {
        batch.clear();
        std::size_t room = kBatchBytes;
        for (std::size_t i = next; i < pieces.size() && batch.size() < IOV_MAX && room > 0; ++i) {
            const std::size_t from = i == next ? skip : 0;
            const std::size_t length = std::min(pieces[i].size() - from, room);
            batch.push_back({const_cast<char*>(pieces[i].data()) + from, length});
            room -= length;
        }
        const ssize_t n = ::writev(fd, batch.data(), static_cast<int>(batch.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return {"writing failed", errno};
        }
        // Step past what went out, part of a piece included.
        std::size_t left = static_cast<std::size_t>(n);
        while (next < pieces.size() && left >= pieces[next].size() - skip) {
            if (written && pieces[next].size() > skip) written(pieces[next].substr(skip));
            left -= pieces[next].size() - skip;
            ++next;
            skip = 0;
        }
        if (written && left > 0) written(pieces[next].substr(skip, left));
        skip += left;
    }
    return {};
}

} // namespace

void writeFileAtomically(const fs::path& path, const std::vector<std::string_view>& pieces,
                         const WrittenStretch& written) {
    saveThroughTemporary(path, true, [&](int fd) { return writePieces(fd, pieces, written); });
}

PreparedFile::PreparedFile(fs::path path, const std::vector<std::string_view>& pieces, const WrittenStretch& written)
    : path_(std::move(path)), temporary_(writeTemporary(path_, true, [&](int fd) {
          return writePieces(fd, pieces, written);
      })) {}

PreparedFile::~PreparedFile() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void PreparedFile::commit() {
    replaceWithTemporary(std::exchange(temporary_, fs::path()), path_);
}

void copyFileAtomically(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) fail(to, "the original could not be opened", errno);
    try {
        saveThroughTemporary(to, false, [in](int fd) -> FillFailure {
            // Read and written in chunks, so the reason a copy stops is the system's own.
            std::vector<char> buffer(1 << 20);
            for (;;) {
                const ssize_t got = ::read(in, buffer.data(), buffer.size());
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) return {"reading the original failed", errno};
                if (got == 0) return {};
                for (ssize_t put = 0; put < got;) {
                    const ssize_t n = ::write(fd, buffer.data() + put, static_cast<std::size_t>(got - put));
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0) return {"writing failed", errno};
                    put += n;
                }
            }
        });
    } catch (...) {
        ::close(in);
        throw;
    }
    ::close(in);
}

bool SaveError::folderNotWritable() const {
    return errorNumber_ == EACCES || errorNumber_ == EPERM || errorNumber_ == EROFS;
}

bool isDiskFull(const fs::path& folder, int err) {
    if (err == ENOSPC || err == EDQUOT) return true;
    // Some file systems report a full disk as an input/output error.
    struct statvfs info {};
    return err == EIO && ::statvfs(folder.c_str(), &info) == 0 && info.f_bavail == 0;
}

fs::path temporaryPathBeside(const fs::path& path, std::string_view tail) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string name = path.filename().string();
    // A long name (a long title in Hindi takes hundreds of bytes) is cut
    // between characters so that the temporary name still fits.
    const std::size_t fixed = 1 + tail.size();
    const std::size_t limit = nameLimit(folder);
    const std::size_t room = limit > fixed ? limit - fixed : 0;
    const std::string kept = name.size() <= room ? name : text::prefixOfCharacters(name, name.size(), room);
    return folder / ("." + kept + std::string(tail));
}

void createPrivateFolders(const fs::path& folder) {
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec)) return;
    if (folder.has_parent_path() && folder.parent_path() != folder) createPrivateFolders(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error("Could not create the folder " + folder.filename().string() + " (" + std::strerror(errno) + ").");
}

void makeTreePrivate(const fs::path& root) {
    const auto tighten = [](const fs::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return;
        if ((info.st_mode & 077) != 0) ::chmod(path.c_str(), info.st_mode & 07700);
    };
    tighten(root);
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) tighten(it->path());
}

int removeStaleSaveTemporaries(const fs::path& root, double nowUnixSeconds, int minutes) {
    int removed = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const auto name = saveTemporaryName(it->path().filename().string());
        if (!name) continue;
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (name->writer) {
            // Its writer is known: it goes at once unless that save may still be running.
            if (isLiveCopyOfThisApp(*name->writer) || isLocked(it->path())) continue;
        } else if (nowUnixSeconds - static_cast<double>(info.st_mtim.tv_sec) <= minutes * 60.0 ||
                   isLocked(it->path())) {
            continue;
        }
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

std::optional<std::string> readFileIfExists(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    // A folder opens as a stream on Linux and reports a bogus size.
    if (fs::is_directory(path, ec)) throw Error("Could not read " + path.filename().string() + ".");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Could not read " + path.filename().string() + ".");
    std::string data;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size > 0) {
        data.resize(static_cast<std::size_t>(size));
        in.seekg(0);
        in.read(data.data(), size);
    }
    if (in.bad()) throw Error("Could not read " + path.filename().string() + ".");
    return data;
}

fs::path freeSetAsidePath(const fs::path& path, std::string_view stamp, std::string_view extension) {
    const std::string base = path.stem().string() + ".unreadable-" + std::string(stamp);
    fs::path candidate = path.parent_path() / (base + std::string(extension));
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n)
        candidate = path.parent_path() / (base + "-" + std::to_string(n) + std::string(extension));
    return candidate;
}

bool moveWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without no-replace renames: a hard link fails on an existing name too.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

std::optional<fs::path> setFileAside(const fs::path& path, std::string_view stamp, std::string_view extension) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = freeSetAsidePath(path, stamp, extension);
        if (moveWithoutReplacing(path, candidate)) return candidate;
        if (errno != EEXIST) return std::nullopt;
        // Taken meanwhile: choose again.
    }
    return std::nullopt;
}

bool isInsideFolder(const fs::path& candidate, const fs::path& folder) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    const fs::path resolved = fs::weakly_canonical(candidate, ec);
    if (ec) return false;
    auto b = base.begin(), r = resolved.begin();
    for (; b != base.end(); ++b, ++r) {
        if (b->empty()) continue; // trailing separator
        if (r == resolved.end() || *r != *b) return false;
    }
    // Strictly inside: the folder itself does not count.
    for (; r != resolved.end(); ++r)
        if (!r->empty()) return true;
    return false;
}

} // namespace nembit
