#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace nembit {

// The bars of a recording's overview waveform, wherever it is measured.
inline constexpr int kOverviewWaveformBuckets = 36;

// The overview waveform of an audio file: `bucketCount` levels in time order,
// each the loudest sample of the first channel in its stretch, scaled by 2.5
// and kept between 0.12 and 1. Nothing when `bucketCount` is not above 0 or
// the file cannot be opened, has no frames or yields none. Never throws; a
// read error part-way keeps what was measured (the rest stays at 0.12).
// Reads the file once in blocks of 32768 frames; memory stays constant. Nothing
// once the app quits, between blocks.
// `frames`, when given, is the file's length as decoded, for a header that may not tell it true.
std::optional<std::vector<float>> measureWaveform(const std::filesystem::path& file, int bucketCount,
                                                  std::optional<std::int64_t> frames = std::nullopt) noexcept;

} // namespace nembit
