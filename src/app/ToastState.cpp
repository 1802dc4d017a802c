/*
 * Holds one toast and clears it by a timer, telling observers after each change.
 */
#include "app/ToastState.h"

namespace nembit {

ToastState::ToastState(Clock& clock) : clock_(clock), generation_(std::make_shared<unsigned long long>(0)) {}

ToastState::~ToastState() { timer_.cancel(); }

void ToastState::set(std::optional<Toast> toast) {
    if (toast == toast_) return;
    toast_ = std::move(toast);
    restartTimer();
    changed();
}

void ToastState::restartTimer() {
    timer_.cancel();
    // Counting up even when no new timer follows makes an earlier callback stale.
    const auto generation = ++*generation_;
    if (!toast_) return;
    const auto delay = toast_->autoDismissDelay();
    if (!delay) return;
    std::weak_ptr<unsigned long long> weak = generation_;
    timer_ = clock_.after(Clock::Duration(*delay), [this, weak, generation] {
        auto current = weak.lock();
        // The lock fails once this object is gone, so the callback returns before touching it.
        if (!current || *current != generation) return;
        toast_.reset();
        ++*current;
        changed();
    });
}

} // namespace nembit
