#include "platform/system/ProcessHeap.h"

#include "base/Executor.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace nembit {

namespace {
std::atomic<bool> gLargeSteps{false};
// The thresholds are the whole process's: one thread lowers them at a time.
std::mutex gGivingBack;
// Freed, a block this large makes the library look at the top of its arena.
constexpr std::size_t kTrimBlock = std::size_t(128) << 10;
} // namespace

bool ProcessHeap::growInLargeSteps(std::chrono::milliseconds restAfter) {
    // Each of these turns off the library's own sliding of the thresholds, so all three are set.
    const bool pad = ::mallopt(M_TOP_PAD, kTopPad) == 1;
    const bool trim = ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    const bool map = ::mallopt(M_MMAP_THRESHOLD, kMapThreshold) == 1;
    gLargeSteps = pad || trim;
    Executor::setWorkerRest(&ProcessHeap::giveBackThisThreadsFreeMemory, restAfter);
    return pad && trim && map;
}

void ProcessHeap::giveBackThisThreadsFreeMemory() {
    // Under the library's own steps its arena was trimmed as it went.
    if (!gLargeSteps) return;
    std::lock_guard one(gGivingBack);
    ::mallopt(M_TOP_PAD, 0);
    ::mallopt(M_TRIM_THRESHOLD, 0);
    // Taken from this thread's arena and freed, so the arena's top is trimmed to nothing.
    if (auto* block = static_cast<volatile char*>(std::malloc(kTrimBlock))) {
        block[0] = 0;
        std::free(const_cast<char*>(block));
    }
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    ::mallopt(M_TOP_PAD, kTopPad);
}

} // namespace nembit
