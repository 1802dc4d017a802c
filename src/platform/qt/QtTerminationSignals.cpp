/*
 * Carries SIGTERM and SIGINT out of the signal handler into the Qt event loop. The handler writes
 * the signal's number as one byte to a socket pair, the notifier on the other end wakes the loop,
 * and the lambda there passes the number to onSignal_.
 */
#include "platform/qt/QtTerminationSignals.h"

#include "base/Log.h"

#include <QObject>
#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace nembit {

namespace {

constexpr std::array<int, 2> kSignals = {SIGTERM, SIGINT};
// The handler gets no object pointer, so it finds the write end here; -1 means there is none.
std::atomic<int> gWriteFd{-1};

extern "C" void onTerminationSignal(int signal) {
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int fd = gWriteFd.load();
    // A full pipe already holds a request to quit.
    if (fd >= 0 && ::write(fd, &byte, 1) < 0) errno = saved;
    errno = saved;
}

} // namespace

struct QtTerminationSignals::Saved {
    std::array<struct sigaction, kSignals.size()> actions{};
};

QtTerminationSignals::QtTerminationSignals(std::function<void(int signal)> onSignal)
    : onSignal_(std::move(onSignal)), saved_(std::make_unique<Saved>()) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds_) != 0)
        throw std::runtime_error("Could not set up the handling of termination signals.");
    gWriteFd.store(fds_[1]);
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] {
        unsigned char byte = 0;
        // The socket does not block, so this empties it and then ends; two waiting bytes make two
        // calls.
        while (::read(fds_[0], &byte, 1) == 1) {
            logLine("nembit", byte == SIGINT ? "interrupted: quitting" : "asked to terminate: quitting");
            if (onSignal_) onSignal_(byte);
        }
    });
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &saved_->actions[i]);
    }
}

QtTerminationSignals::~QtTerminationSignals() {
    // The earlier handlers return before the descriptors close, so a later signal does not write
    // to a closed one.
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &saved_->actions[i], nullptr);
    gWriteFd.store(-1);
    notifier_.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
}

} // namespace nembit
