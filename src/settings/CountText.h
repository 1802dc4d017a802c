#pragma once

#include <cstdint>
#include <string>

namespace nembit {

// A count in the user's locale, with its digit grouping ("12,345" in English).
struct CountText {
    static std::string grouped(std::int64_t count);
};

} // namespace nembit
