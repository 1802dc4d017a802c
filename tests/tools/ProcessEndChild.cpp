// The end of the app's process, with work still on the shared pool at the quit. Usage:
//   nembit_process_end_child held|brief
// It reads its folders from the environment as the app does. "held": a task of the pool reads standard input,
// as a read from a disk that stalls waits, and once it has its byte writes a setting; the settings' writer is
// held as long, so the write of the change made just before the quit is still under way when the process would
// end. "brief": the task ends at once. Either way a setting is changed just before the quit, and the process then
// ends as the app's does. The settings are made after the pool, as in the app, so they are destroyed before it.

#include "base/Executor.h"
#include "base/SaveRetry.h"
#include "base/UserDefaults.h"
#include "wiring/ProcessEnd.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <unistd.h>

using namespace nembit;

namespace {

// Says so when the objects of static lifetime are destroyed, which the end of a held process must not do.
struct Destroyed {
    ~Destroyed() {
        std::puts("[child] destroyed");
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool held = std::string(argv[1]) == "held";
    Executor::letBackgroundYieldToMainThread();
    static Destroyed destroyed;
    UserDefaults& defaults = UserDefaults::standard();
    std::promise<void> running;
    std::promise<void> released;
    std::shared_future<void> release = released.get_future().share();
    Executor::background().post([&defaults, &running, &released, held] {
        running.set_value();
        if (!held) return;
        char byte = 0;
        const bool read = ::read(STDIN_FILENO, &byte, 1) >= 0;
        released.set_value();
        if (read) defaults.setString("afterQuit", "the held task went on");
    });
    running.get_future().wait();
    if (held) {
        // The first write is made, and its writer stays behind it until the task is released.
        std::promise<void> firstWritten;
        auto once = std::make_shared<std::once_flag>();
        defaults.observeSaves([&firstWritten, once, release](const std::optional<SaveFailure>&) {
            std::call_once(*once, [&] {
                firstWritten.set_value();
                release.wait();
            });
        });
        defaults.setString("first", "written");
        firstWritten.get_future().wait();
    }
    defaults.setString("beforeQuit", "kept");
    std::puts("[child] quitting");
    std::fflush(stdout);
    return endOnceWorkEnds(0, std::chrono::steady_clock::now() + kWorkAfterQuitBound);
}
