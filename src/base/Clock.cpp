/*
 * Supplies wall time, monotonic time and cancellable one-shot timers, once from the system's
 * clocks and once from a fake moved by hand. Both keep pending actions in a map ordered by due
 * time and then by a rising number, so timers due together are taken in the order they were set.
 * The real clock's thread waits for the earliest entry and posts its action to the main executor;
 * the fake runs actions on the thread that calls advance(). Handles hold the shared state weakly,
 * so cancelling after the clock is gone does nothing.
 */
#include "base/Clock.h"

#include "base/Executor.h"

#include <condition_variable>
#include <thread>

namespace nembit {

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

// ---- SystemClock

struct SystemClock::Impl {
    using Key = std::pair<std::chrono::steady_clock::time_point, unsigned long long>;
    std::mutex mutex;
    std::condition_variable_any cv;
    std::map<Key, std::function<void()>> timers;
    unsigned long long nextId = 0;
    // Declared last so that it is destroyed first: its join ends the thread while the mutex,
    // condition and map still exist.
    std::jthread thread;

    void run(const std::stop_token& stop) {
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            if (timers.empty()) {
                cv.wait(lock, stop, [this] { return !timers.empty(); });
                continue;
            }
            // A copy, because a cancel may erase the entry while the wait below has released the
            // mutex.
            const auto first = timers.begin()->first;
            if (std::chrono::steady_clock::now() < first.first) {
                // Wakes early when an earlier timer arrives or this one is cancelled.
                cv.wait_until(lock, stop, first.first,
                              [&] { return timers.empty() || timers.begin()->first != first; });
                continue;
            }
            auto action = std::move(timers.begin()->second);
            timers.erase(timers.begin());
            // Posting happens without the mutex, so after() and cancels are not held up by it. The
            // entry is already erased, so cancelling its handle no longer stops the action.
            lock.unlock();
            Executor::main().post(std::move(action));
            lock.lock();
        }
    }
};

SystemClock::SystemClock() : impl_(std::make_shared<Impl>()) {
    // The thread gets a raw pointer: with a shared one it could drop the last reference itself and
    // then try to join itself.
    Executor::makeThreadsAtNormalPriority(
        [this] { impl_->thread = std::jthread([impl = impl_.get()](std::stop_token stop) { impl->run(stop); }); });
}

SystemClock::~SystemClock() {
    impl_->thread.request_stop();
    impl_->cv.notify_all();
}

Date SystemClock::now() const {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return Date::fromUnixSeconds(static_cast<double>(ns) / 1e9);
}

double SystemClock::monotonicSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TimerHandle SystemClock::after(Duration delay, std::function<void()> action) {
    const auto due = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
    Impl::Key key;
    {
        std::lock_guard lock(impl_->mutex);
        // The number keeps keys distinct; without it, a second timer due at the same instant would
        // not be inserted.
        key = {due, ++impl_->nextId};
        impl_->timers.emplace(key, std::move(action));
    }
    impl_->cv.notify_all();
    std::weak_ptr<Impl> weak = impl_;
    return TimerHandle([weak, key] {
        if (auto impl = weak.lock()) {
            std::lock_guard lock(impl->mutex);
            impl->timers.erase(key);
        }
    });
}

// ---- FakeClock

FakeClock::FakeClock(Date start) : state_(std::make_shared<State>()) { state_->now = start; }

Date FakeClock::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

double FakeClock::monotonicSeconds() const {
    std::lock_guard lock(state_->mutex);
    return state_->monotonic;
}

TimerHandle FakeClock::after(Duration delay, std::function<void()> action) {
    std::pair<double, unsigned long long> key;
    {
        std::lock_guard lock(state_->mutex);
        key = {state_->monotonic + delay.count(), ++state_->nextId};
        state_->timers.emplace(key, std::move(action));
    }
    std::weak_ptr<State> weak = state_;
    return TimerHandle([weak, key] {
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            state->timers.erase(key);
        }
    });
}

// From 0 with timers at 2 and 5, advancing by 4 fires the first at 2 and stops at 4. A timer of 1
// second set by that first action is due at 3 and fires in the same call.
void FakeClock::advance(Duration by) {
    double target;
    {
        std::lock_guard lock(state_->mutex);
        target = state_->monotonic + by.count();
    }
    for (;;) {
        std::function<void()> action;
        {
            std::lock_guard lock(state_->mutex);
            auto first = state_->timers.begin();
            if (first == state_->timers.end() || first->first.first > target) {
                const double step = target - state_->monotonic;
                state_->monotonic = target;
                state_->now = state_->now.adding(step);
                return;
            }
            // Both clocks move by the same step before the action runs, so it sees its own due
            // time.
            const double step = first->first.first - state_->monotonic;
            state_->monotonic = first->first.first;
            state_->now = state_->now.adding(step);
            action = std::move(first->second);
            state_->timers.erase(first);
        }
        // Runs unlocked, since the action may call now(), after() or cancel a handle, which take
        // the same non-recursive mutex.
        action();
    }
}

// Moves wall time alone; monotonic time and timers stay as they are.
void FakeClock::set(Date date) {
    std::lock_guard lock(state_->mutex);
    state_->now = date;
}

std::size_t FakeClock::pendingTimers() const {
    std::lock_guard lock(state_->mutex);
    return state_->timers.size();
}

} // namespace nembit
