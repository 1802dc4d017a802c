#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// The parts of an absolute URL that address checks look at.
struct HttpUrl {
    std::string scheme; // lower case
    std::string host;   // as written, without brackets or port

    // Nothing when the text is not an absolute URL with a host.
    static std::optional<HttpUrl> parse(std::string_view text);
};

} // namespace nembit
