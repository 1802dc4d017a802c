#include "base/FixedText.h"

#include <charconv>
#include <cmath>

namespace nembit {

std::string formatFixed(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[400]; // the largest double has 309 digits before the point
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc{}) return {};
    return std::string(buffer, result.ptr);
}

} // namespace nembit
