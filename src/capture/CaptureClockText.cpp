/*
 * Turns seconds into padded clock text and a raw level into a fill fraction.
 */
#include "capture/CaptureClockText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nembit {

namespace {

long long wholeSeconds(double seconds) {
    // Converting NaN or infinity to an integer is undefined behaviour, so both read as 0.
    if (!std::isfinite(seconds)) return 0;
    return static_cast<long long>(std::trunc(seconds));
}

} // namespace

std::string CaptureClockText::elapsed(double seconds) {
    const long long s = wholeSeconds(seconds);
    char buf[48];
    if (s < 3600) {
        std::snprintf(buf, sizeof buf, "%02lld:%02lld", (s % 3600) / 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
    }
    return buf;
}

std::string CaptureClockText::minutesAndSeconds(double seconds) {
    const long long s = wholeSeconds(seconds);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", s / 60, s % 60);
    return buf;
}

double CaptureClockText::levelFraction(float level) {
    // Written as a negated test so that NaN, which fails each comparison, ends up at 0 as well.
    if (!(level > 0)) return 0;
    return std::min(1.0, static_cast<double>(level));
}

} // namespace nembit
