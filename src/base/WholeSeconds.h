#pragma once

#include <cstdint>

namespace nembit {

// A length in seconds as the whole seconds every screen and export shows:
// halves away from zero (16.5 is 17), so a recording reads the same length
// wherever it is written. Not a number is 0; beyond what 64 bits hold, the
// largest count of that sign.
std::int64_t wholeSeconds(double seconds);

} // namespace nembit
