#pragma once

#include <string>

namespace nembit {

// `value` with `decimals` digits after the point, rounded as printf's "%.Nf"
// does, but always with "." whatever the process locale (Qt sets it from the
// environment, which would turn 44.1 into 44,1).
std::string formatFixed(double value, int decimals);

} // namespace nembit
