#pragma once

#include <string>

namespace nembit {

// The clocks and level fill of the capture screen and the menu-bar panel.
namespace CaptureClockText {

// "mm:ss" below an hour, "hh:mm:ss" from there; whole seconds, cut not rounded.
std::string elapsed(double seconds);
// "mm:ss" with the minutes never wrapped into hours (3725 s is "62:05").
std::string minutesAndSeconds(double seconds);
// The level clamped to 0...1; anything not a number is 0.
double levelFraction(float level);

} // namespace CaptureClockText

} // namespace nembit
