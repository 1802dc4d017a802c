#pragma once

#include "base/Date.h"
#include "base/Signal.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace nembit {

class Executor;

// A pending timer; cancels on destruction unless released.
class TimerHandle : public Connection {
public:
    using Connection::Connection;
    void cancel() { disconnect(); }
};

// Wall time and timers. Timers fire on the main executor.
class Clock {
public:
    using Duration = std::chrono::duration<double>;
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    // Monotonic seconds, for elapsed times that must not jump with the wall clock.
    virtual double monotonicSeconds() const = 0;
    [[nodiscard]] virtual TimerHandle after(Duration delay, std::function<void()> action) = 0;

    static Clock& system();
};

// The real clock: timers wait on a thread of their own and post their action
// to the main executor.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    Date now() const override;
    double monotonicSeconds() const override;
    TimerHandle after(Duration delay, std::function<void()> action) override;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// A clock that stands still until a test advances it; due timers fire, in
// time order, inside advance().
class FakeClock final : public Clock {
public:
    explicit FakeClock(Date start = Date{800000000.0});
    Date now() const override;
    double monotonicSeconds() const override;
    TimerHandle after(Duration delay, std::function<void()> action) override;

    void advance(Duration by);
    void set(Date date);
    std::size_t pendingTimers() const;

private:
    struct State {
        mutable std::mutex mutex;
        Date now;
        double monotonic = 0;
        unsigned long long nextId = 0;
        std::multimap<std::pair<double, unsigned long long>, std::function<void()>> timers;
    };
    std::shared_ptr<State> state_;
};

} // namespace nembit
