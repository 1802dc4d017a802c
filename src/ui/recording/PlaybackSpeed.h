#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace nembit {

// The speeds the recording screen's speed button steps through, and how it names them.
struct PlaybackSpeed {
    static constexpr std::array<float, 5> steps{0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

    // The step after `rate`; the last step, or a rate that is no step, wraps to the first.
    static float next(float rate) {
        for (std::size_t i = 0; i + 1 < steps.size(); ++i)
            if (rate == steps[i]) return steps[i + 1];
        return steps.front();
    }

    static std::string label(float rate) {
        char buffer[32];
        if (rate == std::round(rate)) std::snprintf(buffer, sizeof buffer, "%.0fx", double(rate));
        else std::snprintf(buffer, sizeof buffer, "%gx", double(rate));
        return buffer;
    }
};

} // namespace nembit
