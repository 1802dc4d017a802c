#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace nembit {

// Turns SIGTERM and SIGINT (a logout, Ctrl+C in a terminal) into a call on
// the Qt event loop's thread, so the app can end its work before it exits.
// The handler only writes a byte to a pipe; everything else runs in the loop.
// One at a time; the previous handlers come back when it goes.
class QtTerminationSignals {
public:
    explicit QtTerminationSignals(std::function<void(int signal)> onSignal);
    ~QtTerminationSignals();
    QtTerminationSignals(const QtTerminationSignals&) = delete;
    QtTerminationSignals& operator=(const QtTerminationSignals&) = delete;

private:
    struct Saved;
    std::function<void(int)> onSignal_;
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<Saved> saved_;
};

} // namespace nembit
