#pragma once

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
    // an arena still goes at malloc_trim(). False when the library refused.
    static bool growInLargeSteps();

    static constexpr int kTopPad = 4 << 20;
    static constexpr int kTrimThreshold = 16 << 20;
    static constexpr int kMapThreshold = 4 << 20;
};

} // namespace nembit
