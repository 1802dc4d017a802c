// The end of the app's process, with work still on the shared pool at the quit. Usage:
//   nembit_process_end_child held|brief
// It reads its folders from the environment as the app does. "held": a task of the pool reads standard input,
// as a read from a disk that stalls waits, and once it has its byte writes a setting; "brief": the task ends at
// once. Either way a setting is changed just before the quit, and the process then ends as the app's does.
// The settings are made after the pool, as in the app, so they are destroyed before it.

#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "wiring/ProcessEnd.h"

#include <chrono>
#include <cstdio>
#include <future>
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
    Executor::background().post([&defaults, &running, held] {
        running.set_value();
        if (!held) return;
        char byte = 0;
        if (::read(STDIN_FILENO, &byte, 1) >= 0) defaults.setString("afterQuit", "the held task went on");
    });
    running.get_future().wait();
    defaults.setString("beforeQuit", "kept");
    std::puts("[child] quitting");
    std::fflush(stdout);
    return endOnceWorkEnds(0, std::chrono::steady_clock::now() + kWorkAfterQuitBound);
}
