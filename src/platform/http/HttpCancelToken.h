#pragma once

#include <atomic>

namespace nembit {

// Cancels a transfer from any thread; the transfer notices within its next
// progress tick and ends with HttpError::Kind::cancelled.
class HttpCancelToken {
public:
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};

} // namespace nembit
