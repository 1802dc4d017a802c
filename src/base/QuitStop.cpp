/*
 * Lets a thread wait for work on the main loop without hanging once that loop has stopped. One
 * process-wide stop source, guarded by a mutex, gives out tokens; QuitStop joins such a token with
 * the waiter's own. runOnMainUntilDone posts the work and sleeps until done is called, the work
 * throws or a stop comes, and runOnMainAndWait builds on it.
 */
#include "base/QuitStop.h"

#include "base/Executor.h"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace nembit {

namespace {
std::mutex gStopMutex;
std::stop_source& mainStop() {
    static std::stop_source stop;
    return stop;
}
} // namespace

std::stop_token mainLoopStopped() {
    std::lock_guard lock(gStopMutex);
    return mainStop().get_token();
}

void stopMainLoop() {
    // A copy shares its stop state with the original, so the request reaches the tokens already
    // given out.
    std::stop_source stop;
    {
        std::lock_guard lock(gStopMutex);
        stop = mainStop();
    }
    // Outside the lock: the waits it wakes may ask for the token again.
    stop.request_stop();
}

void forgetMainLoopStop() {
    std::lock_guard lock(gStopMutex);
    // A source not yet stopped is kept, or waits holding its tokens would miss the next quit.
    if (mainStop().stop_requested()) mainStop() = std::stop_source();
}

QuitStop::QuitStop(std::stop_token also)
    : onQuit_(mainLoopStopped(), Forward{&source_}), onAlso_(std::move(also), Forward{&source_}) {}

void runOnMainAndWait(Executor& main, std::function<void()> task, std::stop_token stop) {
    // Already on the main thread, waiting for a posted task would block the thread that has to run
    // it.
    if (&main == &Executor::main() && Executor::isMainThread()) {
        task();
        return;
    }
    runOnMainUntilDone(
        main,
        [task = std::move(task)](std::function<void()> done) {
            task();
            done();
        },
        std::move(stop));
}

void runOnMainUntilDone(Executor& main, std::function<void(std::function<void()> done)> start, std::stop_token stop) {
    struct Wait {
        std::mutex mutex;
        std::condition_variable_any ended;
        bool done = false;
        std::exception_ptr error;
    };
    // Shared because the posted work may still call done after this wait has thrown.
    auto wait = std::make_shared<Wait>();
    const auto end = [wait](std::exception_ptr error) {
        {
            std::lock_guard lock(wait->mutex);
            // The first ending counts: a second done, or a throw after done, changes nothing.
            if (wait->done) return;
            wait->done = true;
            wait->error = error;
        }
        wait->ended.notify_all();
    };
    main.post([end, start = std::move(start)] {
        try {
            start([end] { end(nullptr); });
        } catch (...) {
            end(std::current_exception());
        }
    });
    QuitStop quit(std::move(stop));
    std::unique_lock lock(wait->mutex);
    // The wait returns the predicate's value, so work that ended just as the stop came still
    // counts as done.
    if (!wait->ended.wait(lock, quit.token(), [&] { return wait->done; })) throw MainLoopStopped();
    if (wait->error) std::rethrow_exception(wait->error);
}

} // namespace nembit
