#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace nembit {

// One copy of the app for one set of data folders: two copies would each rewrite the whole index and the
// whole settings file, and the last to write would undo the other's changes. The copy that runs holds a
// lock, which the kernel lets go of however the process ends, and answers on a local socket beside it; a
// later start asks it to bring its window forward and ends. Copies with other data folders don't meet.
class QtSingleInstance final : public QObject {
public:
    enum class Start {
        run,        // this process has the folders
        handedOver, // the copy that has them brings its window forward instead
        stillBusy,  // the copy that has them neither answered nor ended in time
    };

    // `folders` name the data; `runtimeFolder` is where the lock and the socket go (made private).
    QtSingleInstance(const std::vector<std::filesystem::path>& folders, std::filesystem::path runtimeFolder);
    ~QtSingleInstance() override;
    QtSingleInstance(const QtSingleInstance&) = delete;
    QtSingleInstance& operator=(const QtSingleInstance&) = delete;

    // Takes the folders for this process, or hands this start over to the copy that has them. While that
    // copy is starting or quitting, asks again until it answers or has ended, for at most `bound`.
    Start start(std::chrono::milliseconds bound);

    // Once this process has the folders, answers later starts until the event loop ends.
    // `bringForward` shows the main window and says whether it did: false (quitting) has the later start
    // wait for this copy to end.
    void answer(std::function<bool()> bringForward);

private:
    enum class Reply { raised, notNow };
    bool tryLock();
    Reply ask(std::chrono::steady_clock::time_point deadline) const;
    void serve(QLocalSocket* client);

    std::filesystem::path lockFile_;
    std::filesystem::path socketFile_;
    int lockFd_ = -1;
    bool locked_ = false;
    QLocalServer* server_ = nullptr;
    std::function<bool()> bringForward_;
};

} // namespace nembit
