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
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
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

// The same folders reached by other spellings or through links give the same key.
std::string keyOf(const std::vector<fs::path>& folders) {
    std::string names;
    for (const fs::path& folder : folders) {
        std::error_code error;
        fs::path exact = fs::weakly_canonical(folder, error);
        if (error) exact = folder.lexically_normal();
        // "folder/" is "folder".
        if (!exact.has_filename()) exact = exact.parent_path();
        names += exact.string();
        names.push_back('\0');
    }
    return hex::encode(Sha256::digest(names)).substr(0, 16);
}

int milliseconds(std::chrono::steady_clock::duration span) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
    return int(std::clamp<long long>(ms, 1, INT_MAX));
}

} // namespace

QtSingleInstance::QtSingleInstance(const std::vector<fs::path>& folders, fs::path runtimeFolder) {
    const std::string key = keyOf(folders);
    lockFile_ = runtimeFolder / (key + ".lock");
    socketFile_ = runtimeFolder / (key + ".socket");
    try {
        createPrivateFolders(runtimeFolder);
    } catch (const Error& e) {
        logLine(kTag, e.what());
    }
    lockFd_ = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0)
        logLine(kTag, "could not make " + lockFile_.string() + " (" + std::strerror(errno) +
                          "), so nothing keeps a second copy of the app off these folders");
}

QtSingleInstance::~QtSingleInstance() {
    if (server_) server_->close();
    // The lock goes with the descriptor; its file stays, as another start may be about to lock it.
    if (lockFd_ >= 0) ::close(lockFd_);
}

bool QtSingleInstance::tryLock() {
    int result;
    do {
        result = ::flock(lockFd_, LOCK_EX | LOCK_NB);
    } while (result < 0 && errno == EINTR);
    if (result < 0 && errno != EWOULDBLOCK) {
        logLine(kTag, "could not lock " + lockFile_.string() + " (" + std::strerror(errno) +
                          "), so nothing keeps a second copy of the app off these folders");
        return true;
    }
    locked_ = result == 0;
    return locked_;
}

QtSingleInstance::Start QtSingleInstance::start(std::chrono::milliseconds bound) {
    if (lockFd_ < 0) return Start::run;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (tryLock()) return Start::run;
        // The copy that has the folders may be starting (no socket yet), busy, or quitting.
        if (ask(deadline) == Reply::raised) return Start::handedOver;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= 0s) return Start::stillBusy;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, 50ms));
    }
}

QtSingleInstance::Reply QtSingleInstance::ask(std::chrono::steady_clock::time_point deadline) const {
    const auto left = [&] { return milliseconds(deadline - std::chrono::steady_clock::now()); };
    QLocalSocket socket;
    socket.connectToServer(QFile::decodeName(socketFile_.c_str()));
    if (!socket.waitForConnected(left())) return Reply::notNow;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(left())) return Reply::notNow;
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() <= kLongestRequest) {
        if (!socket.waitForReadyRead(left())) break;
        reply += socket.readAll();
    }
    return reply == kRaised ? Reply::raised : Reply::notNow;
}

void QtSingleInstance::answer(std::function<bool()> bringForward) {
    if (!locked_ || server_) return;
    bringForward_ = std::move(bringForward);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QFile::decodeName(socketFile_.c_str());
    // A socket file a killed copy left behind; only the lock's holder answers, so it may go.
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) {
        logLine(kTag, "later starts cannot reach this copy at " + socketFile_.string() + ": " +
                          server_->errorString().toStdString());
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) serve(client);
    });
    // A start during the quit waits for this copy to end, instead of being handed to it.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { server_->close(); });
}

void QtSingleInstance::serve(QLocalSocket* client) {
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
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
