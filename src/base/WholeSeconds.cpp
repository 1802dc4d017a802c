/*
 * Rounds a double to whole seconds, settling NaN and huge values before the cast, which is
 * undefined for values out of range.
 */
#include "base/WholeSeconds.h"

#include <cmath>
#include <limits>

namespace nembit {

std::int64_t wholeSeconds(double seconds) {
    if (std::isnan(seconds)) return 0;
    const double rounded = std::round(seconds);
    if (rounded >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (rounded <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

} // namespace nembit
