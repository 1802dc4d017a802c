#pragma once

namespace nembit {

// Heights of the live level bars: a tent over the row, scaled by the level and
// rippling with time; flat 2-high bars while nothing records.
namespace WaveformBars {

inline constexpr double kRowHeight = 64;
inline constexpr double kBarWidth = 4;
inline constexpr double kSpacing = 4;

// `unixTime` is seconds since 1970, read once per bar by the caller.
double height(int index, int barCount, float level, bool isRecording, double unixTime);

} // namespace WaveformBars

} // namespace nembit
