#pragma once

#include <mutex>

namespace nembit {

// A flag that one run at a time owns; a caller that finds it taken reports
// busy instead of waiting. No owner identity: anyone may release it.
class PocketTransferClaim {
public:
    bool isTaken() const;
    // True when the caller now owns the claim; false (busy) when it was taken.
    [[nodiscard]] bool tryTake();
    void release();

private:
    mutable std::mutex mutex_;
    bool taken_ = false;
};

} // namespace nembit
