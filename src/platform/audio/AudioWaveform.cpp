/*
 * Reduces an audio file to a few peak levels for drawing. It decodes block by block, assigns each
 * frame to a bucket by its position in the expected length, and scales the peaks once reading has
 * ended.
 */
#include "platform/audio/AudioWaveform.h"

#include "base/QuitStop.h"
#include "platform/audio/AudioFileReader.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace nembit {

std::optional<std::vector<float>> measureWaveform(const std::filesystem::path& file, int bucketCount,
                                                  std::optional<std::int64_t> frames) noexcept {
    try {
        if (bucketCount <= 0) return std::nullopt;
        AudioFileReader reader(file);
        if (!reader.isOpen()) return std::nullopt;
        const std::int64_t total = frames.value_or(reader.info().frameCount);
        if (total <= 0) return std::nullopt;

        // Nothing waits for the measure once the app quits.
        const std::stop_token quit = mainLoopStopped();
        constexpr std::size_t kBlockFrames = 32768;
        const auto buffer = std::make_unique<float[]>(kBlockFrames);
        std::vector<float> peaks(static_cast<std::size_t>(bucketCount), 0.0f);
        const auto buckets = static_cast<std::int64_t>(bucketCount);
        std::int64_t position = 0;
        while (position < total) {
            if (quit.stop_requested()) return std::nullopt;
            const std::size_t frames = reader.readFirstChannel(buffer.get(), kBlockFrames);
            if (frames == 0) break;
            // With 1000 frames and 36 buckets, frame 27 gives 972 / 1000 = 0 and frame 28 gives
            // 1008 / 1000 = 1.
            for (std::size_t i = 0; i < frames; ++i) {
                // Multiply first so that every frame lands in its own stretch;
                // __int128 keeps very long files from overflowing.
                const auto bucket = static_cast<std::int64_t>(
                    (static_cast<__int128>(position + static_cast<std::int64_t>(i)) * buckets) / total);
                // More frames can be decoded than `total` says: frame 1000 of 1000 would give
                // bucket 36, one past the end, so it counts towards the last bar.
                float& peak = peaks[static_cast<std::size_t>(std::min(bucket, buckets - 1))];
                peak = std::max(peak, std::fabs(buffer[i]));
            }
            position += static_cast<std::int64_t>(frames);
        }
        if (position == 0) return std::nullopt;

        // A peak of 0.5 becomes 1.25 and is cut to 1; one of 0.04 becomes 0.1 and is raised to
        // 0.12.
        for (float& peak : peaks) peak = std::min(1.0f, std::max(0.12f, peak * 2.5f));
        return peaks;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace nembit
