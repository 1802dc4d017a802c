#pragma once

#include <cmath>
#include <span>

namespace nembit {

// The root mean square of a block of samples (0 for none): what the live
// sources' level meters read.
inline float rootMeanSquare(std::span<const float> samples) {
    if (samples.empty()) return 0;
    float sum = 0;
    for (float s : samples) sum += s * s;
    return std::sqrt(sum / static_cast<float>(samples.size()));
}

} // namespace nembit
