#pragma once

#include "app/Toast.h"
#include "base/Clock.h"
#include "base/Signal.h"

#include <memory>
#include <optional>

namespace nembit {

// The one toast a screen holds, with its auto-dismiss timer. Main thread.
class ToastState {
public:
    explicit ToastState(Clock& clock);
    ~ToastState();
    ToastState(const ToastState&) = delete;
    ToastState& operator=(const ToastState&) = delete;

    const std::optional<Toast>& current() const { return toast_; }
    // A new toast replaces the one shown; setting an equal one changes nothing.
    void set(std::optional<Toast> toast);
    void show(std::string message, Toast::Kind kind) { set(Toast{std::move(message), kind}); }
    void dismiss() { set(std::nullopt); }

    // Told after each change of the toast.
    Signal<> changed;

private:
    void restartTimer();

    Clock& clock_;
    std::optional<Toast> toast_;
    TimerHandle timer_;
    // Lets a timer that already fired into the main queue see it is stale.
    std::shared_ptr<unsigned long long> generation_;
};

} // namespace nembit
