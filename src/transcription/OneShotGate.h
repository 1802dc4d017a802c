#pragma once

#include <mutex>

namespace nembit {

// Lets exactly one caller through: the first claim wins, every later one is
// turned away. Safe from any thread.
class OneShotGate {
public:
    bool claim() {
        std::lock_guard lock(mutex_);
        if (claimed_) return false;
        claimed_ = true;
        return true;
    }

private:
    std::mutex mutex_;
    bool claimed_ = false;
};

} // namespace nembit
