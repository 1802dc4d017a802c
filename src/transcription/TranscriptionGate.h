#pragma once

#include "library/NoteGenerator.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace nembit {

class Executor;

// A counting semaphore for work that waits by callback. The queue makes one
// with a single permit so that one on-device transcription runs at a time.
// Safe from any thread; waiters are resumed oldest first, on `resumeOn`.
class TranscriptionGate final : public NoteGenerator::Gate {
public:
    // Fewer than one permit counts as one.
    TranscriptionGate(std::int64_t permits, Executor& resumeOn);

    bool tryAcquire() override;
    void acquire(std::function<void()> granted) override;
    // Hands the permit straight to the oldest waiter, if any.
    void release() override;
    std::int64_t inUse() const;
    std::int64_t permits() const { return permits_; }

private:
    const std::int64_t permits_;
    Executor& resumeOn_;
    mutable std::mutex mutex_;
    std::int64_t held_ = 0;
    std::deque<std::function<void()>> waiters_;
};

} // namespace nembit
