#include "pocket/link/PocketTransferClaim.h"

namespace nembit {

bool PocketTransferClaim::isTaken() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

bool PocketTransferClaim::tryTake() {
    std::lock_guard lock(mutex_);
    if (taken_) return false;
    taken_ = true;
    return true;
}

void PocketTransferClaim::release() {
    std::lock_guard lock(mutex_);
    taken_ = false;
}

} // namespace nembit
