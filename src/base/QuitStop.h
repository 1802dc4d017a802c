#pragma once

#include "base/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace nembit {

class Executor;

// Once the main loop has stopped for good (the app quit) nothing posted to it
// runs any more: every wait for a main-thread hop or a main-loop timer watches
// this token and ends. A new main executor (Executor::setMain) starts afresh.
std::stop_token mainLoopStopped();
void stopMainLoop();
// What Executor::setMain calls.
void forgetMainLoopStop();

// A wait that ended because the app is quitting, or because its own work was stopped.
class MainLoopStopped : public Error {
public:
    MainLoopStopped() : Error("The app is quitting, so this was left unfinished.") {}
};

// Long work calls this between its pieces, so a quit (or its own stop) ends it there.
inline void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw MainLoopStopped();
}

// A stop that comes with the main loop's end (mainLoopStopped) or with
// one more token of the waiter's own, whichever is first. A blocking wait
// passes its token to condition_variable_any, so quitting always ends it.
class QuitStop {
public:
    explicit QuitStop(std::stop_token also = {});
    QuitStop(const QuitStop&) = delete;
    QuitStop& operator=(const QuitStop&) = delete;

    std::stop_token token() const { return source_.get_token(); }
    bool requested() const { return source_.stop_requested(); }

private:
    struct Forward {
        std::stop_source* to;
        void operator()() const noexcept { to->request_stop(); }
    };
    std::stop_source source_;
    std::stop_callback<Forward> onQuit_;
    std::stop_callback<Forward> onAlso_;
};

// Runs `task` on `main` and blocks until it has run, rethrowing what it
// throws. Throws MainLoopStopped when the main loop stops, or `stop` is
// requested, before it ran: after a quit nothing posted to the main thread runs.
void runOnMainAndWait(Executor& main, std::function<void()> task, std::stop_token stop = {});

// The same for a task with an answer.
template <typename T>
T answerFromMain(Executor& main, std::function<T()> work, std::stop_token stop = {}) {
    // Shared: a hop given up on may still run later and write here.
    auto answer = std::make_shared<std::optional<T>>();
    runOnMainAndWait(main, [answer, work = std::move(work)] { answer->emplace(work()); }, std::move(stop));
    return std::move(**answer);
}

// Runs `start` on `main` and blocks until the `done` it is given has been called, on any thread, later if need
// be; throws MainLoopStopped as runOnMainAndWait() does. Not from the main thread.
void runOnMainUntilDone(Executor& main, std::function<void(std::function<void()> done)> start,
                        std::stop_token stop = {});

// The same for an answer that `ask`, run on `main`, gives when it has it.
template <typename T>
T answerFromMainWhenKnown(Executor& main, std::function<void(std::function<void(T)> answer)> ask,
                          std::stop_token stop = {}) {
    auto answer = std::make_shared<std::optional<T>>();
    runOnMainUntilDone(
        main,
        [answer, ask = std::move(ask)](std::function<void()> done) {
            ask([answer, done = std::move(done)](T value) {
                answer->emplace(std::move(value));
                done();
            });
        },
        std::move(stop));
    return std::move(**answer);
}

} // namespace nembit
