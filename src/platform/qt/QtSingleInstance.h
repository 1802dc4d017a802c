#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace nembit {

// One copy of the app for one library: two copies would each rewrite the whole index and the whole
// settings file, and the last to write would undo the other's changes. The copy that runs holds a lock in
// a file inside each of the library's folders, which every start on them meets whatever its environment,
// and which the kernel lets go of however the process ends. It answers on a local socket, whose address
// it writes into those files; a later start reads it there, asks the running copy to bring its window
// forward, and ends. The socket is only a courtesy: without it, a later start is told so at once.
class QtSingleInstance final : public QObject {
public:
    enum class Start {
        run,         // this process has the folders
        handedOver,  // the copy that has them brings its window forward instead
        stillBusy,   // the copy that has them neither answered nor ended in time
        unreachable, // the copy that has them cannot be asked: it found nowhere to answer later starts
    };

    // The file in each folder whose lock keeps a second copy off it.
    static constexpr const char* kLockFileName = "nembit.lock";

    // `folders` are the library's, each locked in the order given (the same folder twice, under another
    // spelling, once); `runtimeFolder` is where the socket goes when its path fits (made private), with an
    // abstract socket name in its place otherwise.
    QtSingleInstance(const std::vector<std::filesystem::path>& folders, std::filesystem::path runtimeFolder);
    ~QtSingleInstance() override;
    QtSingleInstance(const QtSingleInstance&) = delete;
    QtSingleInstance& operator=(const QtSingleInstance&) = delete;

    // Takes the folders for this process, or hands this start over to the copy that has them. While that
    // copy is starting or quitting, asks again until it answers or has ended, for at most `bound`. A folder
    // that cannot be written needs no lock, as no copy can write it; a lock file this process cannot write
    // is locked through a read. Throws Error, with the sentence to show, when a folder's lock cannot be
    // taken for any other reason: the app never runs unguarded.
    Start start(std::chrono::milliseconds bound);

    // Once this process has the folders, answers later starts until the event loop ends.
    // `bringForward` shows the main window and says whether it did: false (quitting) has the later start
    // wait for this copy to end.
    void answer(std::function<bool()> bringForward);
    // Where later starts reach this copy: a socket's path, or "@" and an abstract name; empty when nowhere.
    const std::string& address() const { return address_; }

    // The folders stay this process's until it ends, whatever is destroyed before: the last write of the
    // settings, made at the very end, is still made under the lock.
    void holdUntilExit();

private:
    struct Lock {
        std::filesystem::path file;
        int fd = -1;
        // Whether this process may write the note for later starts in it: a lock file opened to read cannot.
        bool tells = true;
    };
    enum class Reply { raised, notNow };
    // The lock another copy holds; none once this process holds them all.
    const Lock* tryLock();
    void releaseLocks();
    // Writes what a later start is to do into every lock file.
    void tell(const std::string& note);
    Reply ask(const std::string& address, std::chrono::steady_clock::time_point deadline) const;
    bool listenOn(const std::string& address);
    void serve(QLocalSocket* client);

    std::vector<Lock> locks_;
    bool opened_ = false;
    bool locked_ = false;
    std::filesystem::path runtimeFolder_;
    std::string key_;
    std::string address_;
    QLocalServer* server_ = nullptr;
    std::function<bool()> bringForward_;
};

} // namespace nembit
