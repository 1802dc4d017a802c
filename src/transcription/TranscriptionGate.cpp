/*
 * Counts permits under a mutex and queues callbacks while none is free. Each permit gained through
 * `tryAcquire` or `acquire` needs one `release`, which either lowers the count or passes the
 * permit on.
 */
#include "transcription/TranscriptionGate.h"

#include "base/Executor.h"

#include <algorithm>

namespace nembit {

TranscriptionGate::TranscriptionGate(std::int64_t permits, Executor& resumeOn)
    : permits_(std::max<std::int64_t>(permits, 1)), resumeOn_(resumeOn) {}

bool TranscriptionGate::tryAcquire() {
    std::lock_guard lock(mutex_);
    if (held_ >= permits_) return false;
    ++held_;
    return true;
}

void TranscriptionGate::acquire(std::function<void()> granted) {
    {
        std::lock_guard lock(mutex_);
        if (held_ >= permits_) {
            waiters_.push_back(std::move(granted));
            return;
        }
        ++held_;
    }
    // Runs on the caller's thread and outside the lock, so that the callback may itself call
    // `release` without a deadlock.
    granted();
}

void TranscriptionGate::release() {
    std::function<void()> next;
    {
        std::lock_guard lock(mutex_);
        if (waiters_.empty()) {
            held_ = std::max<std::int64_t>(held_ - 1, 0);
            return;
        }
        // The permit passes on; `held_` stays.
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    resumeOn_.post(std::move(next));
}

std::int64_t TranscriptionGate::inUse() const {
    std::lock_guard lock(mutex_);
    return held_;
}

} // namespace nembit
