#pragma once

#include "app/NetworkStatus.h"

#include <optional>
#include <string>

namespace nembit {

struct NetworkAdvice {
    // The notice shown while there is no network; none otherwise.
    static std::optional<std::string> message(const NetworkStatus& status);
};

} // namespace nembit
