/*
 * Runs a non-blocking claim: each successful take hands out a fresh number under the mutex, and
 * release must present that same number.
 */
#include "pocket/link/PocketTransferClaim.h"

namespace nembit {

bool PocketTransferClaim::isTaken() const {
    std::lock_guard lock(mutex_);
    return holder_ != 0;
}

std::optional<PocketTransferClaim::Token> PocketTransferClaim::tryTake() {
    std::lock_guard lock(mutex_);
    if (holder_ != 0) return std::nullopt;
    // Counting up first keeps 0 for free.
    holder_ = ++last_;
    return holder_;
}

bool PocketTransferClaim::release(Token token) {
    std::lock_guard lock(mutex_);
    if (token == 0 || token != holder_) return false;
    holder_ = 0;
    return true;
}

} // namespace nembit
