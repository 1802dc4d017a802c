#include "wiring/ProcessEnd.h"

#include "base/Executor.h"
#include "base/Log.h"
#include "base/UserDefaults.h"

#include <cstdio>

#include <unistd.h>

namespace nembit {

int endOnceWorkEnds(int status, std::chrono::steady_clock::time_point deadline) {
    const bool ended = Executor::waitForAllIdle(deadline);
    if (!ended)
        logLine("Nembit", "background work was still running two seconds after the quit, so the app ends without "
                          "waiting for it");
    // Settings are written in the background; the last of them reach the disk before the process ends.
    if (!UserDefaults::standard().flush())
        logLine("Nembit", "the settings were still being written at quit, so the last change may be lost");
    if (ended) return status;
    // Nothing buffered is lost with the process.
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace nembit
