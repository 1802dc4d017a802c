/*
 * A lock that hands itself over by callback: acquire() runs or queues a continuation, release()
 * runs the next one, and the mutex guards only the flag and the queue.
 */
#include "pocket/link/AsyncCommandLock.h"

#include <future>

namespace nembit {

void AsyncCommandLock::acquire(std::function<void()> onAcquired) {
    {
        std::lock_guard lock(mutex_);
        if (locked_) {
            waiters_.push_back(std::move(onAcquired));
            return;
        }
        locked_ = true;
    }
    onAcquired();
}

void AsyncCommandLock::acquireBlocking() {
    std::promise<void> held;
    auto future = held.get_future();
    // Capturing a local by reference works because the wait below outlasts the callback's use of
    // it.
    acquire([&held] { held.set_value(); });
    future.wait();
}

void AsyncCommandLock::release() {
    std::function<void()> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            locked_ = false;
            return;
        }
        // Moved out so it can run without the mutex and call release() itself.
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    // The lock stays taken: it passes straight to the oldest waiter.
    next();
}

bool AsyncCommandLock::isLocked() const {
    std::lock_guard lock(mutex_);
    return locked_;
}

} // namespace nembit
