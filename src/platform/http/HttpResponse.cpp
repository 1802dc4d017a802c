/*
 * Finds a reply header by scanning the list in order.
 */
#include "platform/http/HttpResponse.h"

#include <strings.h>

namespace nembit {

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // Without the length check, "Content" would match the start of "Content-Type", because
        // strncasecmp stops after name.size() characters.
        if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) return value;
    }
    return std::nullopt;
}

} // namespace nembit
