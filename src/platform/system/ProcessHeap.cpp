#include "platform/system/ProcessHeap.h"

#include <malloc.h>

namespace nembit {

bool ProcessHeap::growInLargeSteps() {
    // Each of these turns off the library's own sliding of the thresholds, so all three are set.
    const bool pad = ::mallopt(M_TOP_PAD, kTopPad) == 1;
    const bool trim = ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    const bool map = ::mallopt(M_MMAP_THRESHOLD, kMapThreshold) == 1;
    return pad && trim && map;
}

} // namespace nembit
