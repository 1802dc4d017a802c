#include "capture/WaveformBars.h"

#include <algorithm>
#include <cmath>

namespace nembit {

double WaveformBars::height(int index, int barCount, float level, bool isRecording, double unixTime) {
    if (!isRecording) return 2;
    const float n = static_cast<float>(barCount);
    const float half = n * 0.5f;
    float weight = half > 0 ? 1.0f - std::fabs(static_cast<float>(index) - half) / half : 0.2f;
    if (!(weight >= 0.2f)) weight = 0.2f;
    // The phase sum needs double precision: at today's epoch a float would swallow i * 0.4.
    const float wobble = std::sin(static_cast<float>(std::fmod(unixTime * 6.0 + index * 0.4, 2.0 * M_PI)));
    const float raw = (level * 60.0f) * (wobble * 0.25f + weight);
    if (!(raw >= 6.0f)) return 6;
    return std::min(static_cast<double>(raw), kRowHeight);
}

} // namespace nembit
