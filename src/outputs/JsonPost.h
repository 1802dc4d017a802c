#pragma once

#include "platform/http/HttpRequest.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace nembit {

// A post of compact JSON to a delivery address: sent once, redirects only
// within the same host, the reply capped.
HttpRequest jsonPost(const std::string& address, std::string body, std::chrono::seconds timeout,
                     std::size_t maxReplyBytes);

} // namespace nembit
