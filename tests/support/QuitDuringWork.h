#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace nembit::test {

// How long work went on after the app quit under it.
struct QuitOutcome {
    bool quitWhileWorking = false; // false: the work ended before it had done enough to quit under
    bool stopped = false;          // it ended by throwing MainLoopStopped
    std::string failure;           // what else it threw, if anything
    std::chrono::duration<double> afterQuit{0};
};

// Runs `work` on a thread of its own and quits the app (stopMainLoop) once `reached` holds and this
// process has spent `warmUp` of processor time since, so that the quit lands inside the step of the
// work that `reached` tells of rather than before it. Then waits for the work to end, however long
// it takes. Call it with a main executor of the test's own installed (test::ManualMain), which
// forgets the quit when it goes.
QuitOutcome quitDuringWork(const std::function<void()>& work,
                           std::chrono::milliseconds warmUp = std::chrono::milliseconds(300),
                           const std::function<bool()>& reached = {});

} // namespace nembit::test
