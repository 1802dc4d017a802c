#include "platform/qt/QtSingleInstance.h"

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Hex.h"
#include "base/Log.h"
#include "platform/crypto/Sha256.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace nembit {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kTag = "Nembit";
// The one request there is, and its answers.
constexpr char kRaise[] = "raise\n";
constexpr char kRaised[] = "raised\n";
constexpr char kNotNow[] = "not now\n";
// Longer than any request: a client sending more without a line end is turned away.
constexpr qint64 kLongestRequest = 64;
// What the holder of the locks writes in their files for later starts, each a line ending in the holder's
// process id: "starting <pid>", "answers <pid> <address>" or "nowhere <pid>".
constexpr std::string_view kStarting = "starting";
constexpr std::string_view kAnswers = "answers";
constexpr std::string_view kNowhere = "nowhere";
constexpr std::size_t kLongestNote = 4096;

// Why a folder or a file in it cannot be written, rather than what else went wrong.
bool cannotWrite(int error) { return error == EROFS || error == EACCES || error == EPERM; }

int milliseconds(std::chrono::steady_clock::duration span) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
    return int(std::clamp<long long>(ms, 1, INT_MAX));
}

std::string cannotLock(const fs::path& folder, const std::string& what, const std::string& why) {
    return "nembit cannot start: it could not " + what + " in " + folder.string() + " (" + why +
           "), and without it a second copy of the app could open the same library.";
}

// Whether the other end of a connected local socket runs as this user: an abstract socket name is open to
// every user of the computer.
bool peerIsThisUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::getuid();
}

struct Note {
    std::string_view kind;
    std::string address;
};

// What the holder wrote, once all of it is there and the holder is still alive: a note a copy that was
// killed left behind waits to be replaced by the next holder's.
std::optional<Note> readNote(int fd) {
    std::string text(kLongestNote, '\0');
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    if (n <= 0) return std::nullopt;
    text.resize(std::size_t(n));
    if (text.back() != '\n') return std::nullopt;
    text.pop_back();
    const auto space = text.find(' ');
    if (space == std::string::npos) return std::nullopt;
    const std::string_view kind = std::string_view(text).substr(0, space);
    const std::string rest = text.substr(space + 1);
    const auto pidEnd = rest.find(' ');
    const std::string pidText = rest.substr(0, pidEnd);
    char* end = nullptr;
    const long pid = std::strtol(pidText.c_str(), &end, 10);
    if (pidText.empty() || *end != '\0' || pid <= 0) return std::nullopt;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return std::nullopt;
    for (const std::string_view known : {kStarting, kAnswers, kNowhere})
        if (kind == known) return Note{known, pidEnd == std::string::npos ? std::string() : rest.substr(pidEnd + 1)};
    return std::nullopt;
}

} // namespace

QtSingleInstance::QtSingleInstance(const std::vector<fs::path>& folders, fs::path runtimeFolder)
    : runtimeFolder_(std::move(runtimeFolder)) {
    for (const fs::path& folder : folders) locks_.push_back({folder / kLockFileName, -1});
    // Named by the first folder, whether or not it can be locked.
    if (!locks_.empty()) {
        std::error_code error;
        const fs::path exact = fs::weakly_canonical(locks_.front().file, error);
        key_ = hex::encode(Sha256::digest((error ? locks_.front().file : exact).string())).substr(0, 16);
    }
}

QtSingleInstance::~QtSingleInstance() {
    if (server_) server_->close();
    // The locks go with the descriptors; their files stay, as another start may be about to lock them.
    releaseLocks();
}

void QtSingleInstance::releaseLocks() {
    for (Lock& lock : locks_)
        if (lock.fd >= 0) ::close(std::exchange(lock.fd, -1));
    locked_ = false;
}

void QtSingleInstance::holdUntilExit() {
    // Never closed: the kernel lets go of them as the process ends.
    for (Lock& lock : locks_) lock.fd = -1;
}

const QtSingleInstance::Lock* QtSingleInstance::tryLock() {
    if (!opened_) {
        // The first time: each folder's file, the same file reached twice locked once.
        std::vector<Lock> opened;
        std::vector<std::pair<dev_t, ino_t>> seen;
        const auto closeOpened = [&] {
            for (Lock& made : opened) ::close(made.fd);
        };
        for (const Lock& lock : locks_) {
            const fs::path folder = lock.file.parent_path();
            try {
                createPrivateFolders(folder);
            } catch (const Error& e) {
                // The system's own words for what stands in the way.
                std::error_code why;
                fs::create_directories(folder, why);
                if (why && cannotWrite(why.value())) {
                    logLine(kTag, folder.string() + " cannot be made, so no other copy can write there either");
                    continue;
                }
                closeOpened();
                throw Error(cannotLock(folder.parent_path(), "make the folder " + folder.filename().string(),
                                       why ? why.message() : std::string(e.what())));
            }
            Lock taken{lock.file, ::open(lock.file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600), true};
            if (taken.fd < 0 && cannotWrite(errno)) {
                // A lock needs no more than a read: one left by a start as another user, or on a disk
                // mounted read-only. Where there is none, nothing can be written, by any copy.
                taken.fd = ::open(lock.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
                taken.tells = false;
                if (taken.fd < 0 && errno == ENOENT) {
                    logLine(kTag, folder.string() + " cannot be written, so no other copy can write there either");
                    continue;
                }
            }
            struct stat info {};
            if (taken.fd < 0 || ::fstat(taken.fd, &info) != 0) {
                const int error = errno;
                if (taken.fd >= 0) ::close(taken.fd);
                closeOpened();
                throw Error(cannotLock(folder, "make its lock file " + lock.file.filename().string(),
                                       std::strerror(error)));
            }
            if (std::find(seen.begin(), seen.end(), std::pair{info.st_dev, info.st_ino}) != seen.end()) {
                ::close(taken.fd);
                continue;
            }
            seen.emplace_back(info.st_dev, info.st_ino);
            opened.push_back(std::move(taken));
        }
        // Those that carry the note for later starts first: a later start reads the note of the first
        // lock it finds held.
        std::stable_partition(opened.begin(), opened.end(), [](const Lock& lock) { return lock.tells; });
        locks_ = std::move(opened);
        opened_ = true;
    }
    for (std::size_t i = 0; i < locks_.size(); ++i) {
        int result;
        do {
            result = ::flock(locks_[i].fd, LOCK_EX | LOCK_NB);
        } while (result < 0 && errno == EINTR);
        if (result == 0) continue;
        const int error = errno;
        // Always taken in the same order, and given back when one is held: two starts never wait on each other.
        for (std::size_t j = 0; j < i; ++j) ::flock(locks_[j].fd, LOCK_UN);
        if (error == EWOULDBLOCK) return &locks_[i];
        throw Error(cannotLock(locks_[i].file.parent_path(), "lock " + locks_[i].file.filename().string(),
                               std::strerror(error)));
    }
    return nullptr;
}

void QtSingleInstance::tell(const std::string& note) {
    const std::string line = note + "\n";
    for (const Lock& lock : locks_) {
        if (!lock.tells) continue;
        // A later start that reads while this is written finds no line end yet, and reads again.
        if (::ftruncate(lock.fd, 0) != 0 || ::pwrite(lock.fd, line.data(), line.size(), 0) != ssize_t(line.size()))
            logLine(kTag, "could not tell later starts where this copy is in " + lock.file.string() + " (" +
                              std::strerror(errno) + ")");
    }
}

QtSingleInstance::Start QtSingleInstance::start(std::chrono::milliseconds bound) {
    if (locked_) return Start::run;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const Lock* held = tryLock();
        if (!held) {
            locked_ = true;
            tell(std::string(kStarting) + " " + std::to_string(::getpid()));
            return Start::run;
        }
        // The copy that has the folders may be starting (no socket yet), busy, or quitting.
        const auto note = readNote(held->fd);
        if (note && note->kind == kNowhere) return Start::unreachable;
        if (note && note->kind == kAnswers && ask(note->address, deadline) == Reply::raised) return Start::handedOver;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= 0s) return Start::stillBusy;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, 50ms));
    }
}

QtSingleInstance::Reply QtSingleInstance::ask(const std::string& address,
                                              std::chrono::steady_clock::time_point deadline) const {
    const auto left = [&] { return milliseconds(deadline - std::chrono::steady_clock::now()); };
    QLocalSocket socket;
    if (address.starts_with('@')) {
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(QString::fromStdString(address.substr(1)));
    } else {
        socket.connectToServer(QFile::decodeName(address.c_str()));
    }
    if (!socket.waitForConnected(left()) || !peerIsThisUser(socket.socketDescriptor())) return Reply::notNow;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(left())) return Reply::notNow;
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() <= kLongestRequest) {
        if (!socket.waitForReadyRead(left())) break;
        reply += socket.readAll();
    }
    return reply == kRaised ? Reply::raised : Reply::notNow;
}

bool QtSingleInstance::listenOn(const std::string& address) {
    QString name;
    if (address.starts_with('@')) {
        server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
        name = QString::fromStdString(address.substr(1));
    } else {
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        name = QFile::decodeName(address.c_str());
        // A socket file a killed copy left behind; only the lock's holder answers, so it may go.
        QLocalServer::removeServer(name);
    }
    if (server_->listen(name)) return true;
    logLine(kTag, "could not answer later starts at " + address + ": " + server_->errorString().toStdString());
    return false;
}

void QtSingleInstance::answer(std::function<bool()> bringForward) {
    if (!locked_ || server_) return;
    bringForward_ = std::move(bringForward);
    server_ = new QLocalServer(this);
    std::vector<std::string> addresses;
    const std::string socketFile = (runtimeFolder_ / (key_ + ".socket")).string();
    try {
        createPrivateFolders(runtimeFolder_);
        // A path that does not fit a socket's address is cut short by some and refused by others.
        if (socketFile.size() < sizeof(sockaddr_un::sun_path)) addresses.push_back(socketFile);
        else logLine(kTag, "the socket path " + socketFile + " is too long, so later starts find this copy by name");
    } catch (const Error& e) {
        logLine(kTag, std::string(e.what()) + " Later starts find this copy by name.");
    }
    // Not in the file system: open to every user, who is turned away on connecting.
    addresses.push_back("@nembit." + std::to_string(::getuid()) + "." + key_);
    const std::string pid = std::to_string(::getpid());
    for (const std::string& address : addresses) {
        if (!listenOn(address)) continue;
        address_ = address;
        break;
    }
    if (address_.empty()) {
        logLine(kTag, "later starts cannot reach this copy, so they say it is open instead of bringing it forward");
        tell(std::string(kNowhere) + " " + pid);
        return;
    }
    tell(std::string(kAnswers) + " " + pid + " " + address_);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) serve(client);
    });
    // A start during the quit waits for this copy to end, instead of being handed to it.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { server_->close(); });
}

void QtSingleInstance::serve(QLocalSocket* client) {
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    if (!peerIsThisUser(client->socketDescriptor())) {
        client->abort();
        return;
    }
    connect(client, &QLocalSocket::readyRead, this, [this, client] {
        if (!client->canReadLine()) {
            if (client->bytesAvailable() > kLongestRequest) client->abort();
            return;
        }
        const bool raised = client->readLine() == kRaise && bringForward_ && bringForward_();
        if (raised) logLine(kTag, "another start was handed over to this copy, which brings its window forward");
        client->write(raised ? kRaised : kNotNow);
        client->disconnectFromServer();
    });
}

} // namespace nembit
