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
    if (mainStop().stop_requested()) mainStop() = std::stop_source();
}

QuitStop::QuitStop(std::stop_token also)
    : onQuit_(mainLoopStopped(), Forward{&source_}), onAlso_(std::move(also), Forward{&source_}) {}

void runOnMainAndWait(Executor& main, std::function<void()> task, std::stop_token stop) {
    if (&main == &Executor::main() && Executor::isMainThread()) {
        task();
        return;
    }
    struct Hop {
        std::mutex mutex;
        std::condition_variable_any ran;
        bool done = false;
        std::exception_ptr error;
    };
    auto hop = std::make_shared<Hop>();
    main.post([hop, task = std::move(task)] {
        std::exception_ptr error;
        try {
            task();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(hop->mutex);
            hop->done = true;
            hop->error = error;
        }
        hop->ran.notify_all();
    });
    QuitStop quit(std::move(stop));
    std::unique_lock lock(hop->mutex);
    if (!hop->ran.wait(lock, quit.token(), [&] { return hop->done; })) throw MainLoopStopped();
    if (hop->error) std::rethrow_exception(hop->error);
}

} // namespace nembit
