#pragma once

#include "base/Executor.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace nembit {

// What an awaited step gave: its result, or the failure `take()` throws.
template <typename T>
struct SyncOutcome {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;

    T take() {
        if (error) std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>) return std::move(*value);
    }
};

// A lazy coroutine of the sync engine: it starts when awaited (or started),
// and hands its SyncOutcome to the awaiting coroutine. The engine's steps are
// written as these, so each request is one `co_await` and the steps read in
// the order they run. Await a task kept in a named local and take() its
// outcome in a statement of its own (see OnBackground).
template <typename T = void>
class SyncTask {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct PromiseBase {
        std::coroutine_handle<> continuation;
        std::exception_ptr error;
        std::function<void(std::exception_ptr)> detachedDone;

        std::suspend_always initial_suspend() noexcept { return {}; }
        struct Final {
            bool await_ready() noexcept { return false; }
            template <typename P>
            std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
                auto& p = h.promise();
                if (p.continuation) return p.continuation;
                if (p.detachedDone) {
                    auto done = std::move(p.detachedDone);
                    auto error = p.error;
                    h.destroy();
                    done(error);
                }
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        Final final_suspend() noexcept { return {}; }
        void unhandled_exception() { error = std::current_exception(); }
    };

    struct ValuePromise : PromiseBase {
        std::optional<T> value;
        template <typename U>
        void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
    };
    struct VoidPromise : PromiseBase {
        void return_void() {}
    };

    struct promise_type : std::conditional_t<std::is_void_v<T>, VoidPromise, ValuePromise> {
        SyncTask get_return_object() { return SyncTask(Handle::from_promise(*this)); }
    };

    SyncTask(SyncTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    SyncTask& operator=(SyncTask&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    ~SyncTask() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle_.promise().continuation = awaiting;
        return handle_;
    }
    SyncOutcome<T> await_resume() noexcept {
        auto& p = handle_.promise();
        SyncOutcome<T> outcome;
        outcome.error = p.error;
        if constexpr (!std::is_void_v<T>) {
            if (!p.error) outcome.value = std::move(p.value);
        }
        return outcome;
    }

    // Runs the task on its own; `done` gets its failure (or nothing) when it ends.
    void start(std::function<void(std::exception_ptr)> done) && {
        auto h = std::exchange(handle_, {});
        h.promise().detachedDone = std::move(done);
        h.resume();
    }

private:
    explicit SyncTask(Handle h) : handle_(h) {}
    Handle handle_;
};

// Awaits a blocking call run on the background executor; the awaiting
// coroutine resumes on the main executor with a SyncOutcome. Keep the
// awaiter in a named local, and call take() in a statement of its own: g++ 12
// destroys temporaries of a co_await expression twice, and mishandles a
// failure thrown out of await_resume.
template <typename F>
class OnBackground {
public:
    using Result = std::invoke_result_t<F&>;
    explicit OnBackground(F call) : call_(std::move(call)) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
        Executor::background().post([this, awaiting] {
            try {
                if constexpr (std::is_void_v<Result>) call_();
                else result_.value.emplace(call_());
            } catch (...) {
                result_.error = std::current_exception();
            }
            Executor::main().post([awaiting] { awaiting.resume(); });
        });
    }
    SyncOutcome<Result> await_resume() noexcept { return std::move(result_); }

private:
    F call_;
    SyncOutcome<Result> result_;
};

template <typename F>
OnBackground<F> onBackground(F call) {
    return OnBackground<F>(std::move(call));
}

// A blocking call started on the background executor at once and awaited
// later, or never: its outcome waits on the main executor for whoever comes
// for it, so several requests can be under way while the main thread goes
// on. Copies share the one call; await it once, from a named local.
template <typename T>
class Started {
public:
    template <typename F>
    explicit Started(F call) : state_(std::make_shared<State>()) {
        Executor::background().post([state = state_, call = std::move(call)]() mutable {
            SyncOutcome<T> outcome;
            try {
                if constexpr (std::is_void_v<T>) call();
                else outcome.value.emplace(call());
            } catch (...) {
                outcome.error = std::current_exception();
            }
            Executor::main().post([state, outcome = std::move(outcome)]() mutable {
                state->outcome = std::move(outcome);
                state->ready = true;
                if (const auto waiting = std::exchange(state->waiting, {})) waiting.resume();
            });
        });
    }

    bool await_ready() const noexcept { return state_->ready; }
    void await_suspend(std::coroutine_handle<> awaiting) noexcept { state_->waiting = awaiting; }
    SyncOutcome<T> await_resume() noexcept { return std::move(state_->outcome); }

private:
    // Touched on the main thread only, once the call has ended.
    struct State {
        bool ready = false;
        SyncOutcome<T> outcome;
        std::coroutine_handle<> waiting;
    };
    std::shared_ptr<State> state_;
};

template <typename F>
Started<std::invoke_result_t<F&>> startOnBackground(F call) {
    return Started<std::invoke_result_t<F&>>(std::move(call));
}

} // namespace nembit
