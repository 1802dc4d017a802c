#pragma once

#include <chrono>

namespace nembit {

// The C library's heap. Each time it grows or shrinks an arena, or maps a
// block of its own, it takes the kernel's lock on the process's memory map,
// which every thread then waits for alike: while a thread of the lowered
// background pool that holds it or queued for it waits for a core, the main
// thread's next allocation waits too, for as long as a loaded computer keeps
// that thread off its cores. Larger steps make those moments few.
class ProcessHeap {
public:
    // From now on an arena grows by at least kTopPad at a time, gives memory
    // back at its top once kTrimThreshold is free there, and blocks under
    // kMapThreshold come from the arenas. Memory given back in the middle of
    // an arena still goes at malloc_trim(). A worker of the app's pools with
    // nothing to do for `restAfter` gives back what its arena keeps free,
    // which the threshold would otherwise hold, and even malloc_trim() does
    // not take from a thread's arena. False when the library refused.
    static bool growInLargeSteps(std::chrono::milliseconds restAfter = kRestAfter);

    // The free top of the calling thread's arena back to the system, as the
    // library's own steps would have given it back; the steps stay large.
    static void giveBackThisThreadsFreeMemory();

    static constexpr int kTopPad = 4 << 20;
    static constexpr int kTrimThreshold = 16 << 20;
    static constexpr int kMapThreshold = 4 << 20;
    // Long past the pauses within a load, so a worker at work keeps its steps.
    static constexpr std::chrono::milliseconds kRestAfter{10'000};
};

} // namespace nembit
