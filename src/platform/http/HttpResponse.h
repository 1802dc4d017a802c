#pragma once

#include "platform/http/HttpRequest.h"

#include <optional>
#include <string>
#include <string_view>

namespace nembit {

struct HttpResponse {
    int status = 0;
    // The final reply's headers in arrival order, names as the peer sent them.
    HttpHeaders headers;
    // Empty when a 2xx body went to the request's replyFile.
    std::string body;
    // Where the final reply came from, after any redirects.
    std::string url;

    bool succeeded() const { return status >= 200 && status < 300; }
    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

} // namespace nembit
