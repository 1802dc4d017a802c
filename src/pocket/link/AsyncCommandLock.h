#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace nembit {

// The card link's command lock: one command in flight at a time, callers
// served strictly first come, first served. Acquiring never blocks the
// caller's thread; the continuation runs once the lock is held, always after
// the mutex is released. Waiting cannot be cancelled: every acquire is matched
// by one release.
class AsyncCommandLock {
public:
    // Runs `onAcquired` at once when the lock is free, else when a release hands
    // the lock over (on the releasing thread).
    void acquire(std::function<void()> onAcquired);
    // For the link's own worker threads: blocks until the lock is held.
    void acquireBlocking();
    // Hands the lock to the oldest waiter, or frees it. A release of a free lock does nothing.
    void release();
    bool isLocked() const;

private:
    mutable std::mutex mutex_;
    bool locked_ = false;
    std::deque<std::function<void()>> waiters_;
};

} // namespace nembit
