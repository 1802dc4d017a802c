/*
 * Splits an absolute URL into scheme and host with libcurl's own URL parser, then normalises both
 * for comparison.
 */
#include "platform/http/HttpUrl.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace nembit {

namespace {

std::string part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    // A part that cannot be read comes back as an empty string, which parse turns into no result.
    // On success libcurl has allocated the text, so it is copied and released with curl_free.
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return {};
    std::string result(value);
    curl_free(value);
    return result;
}

} // namespace

std::optional<HttpUrl> HttpUrl::parse(std::string_view text) {
    const std::string copy(text);
    if (copy.find("://") == std::string::npos) return std::nullopt;
    std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
    // The flag also accepts schemes this libcurl cannot transfer, leaving the caller to judge the
    // scheme.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    HttpUrl parts{part(url.get(), CURLUPART_SCHEME), part(url.get(), CURLUPART_HOST)};
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // An IPv6 host arrives in brackets: "[::1]" becomes "::1".
    if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
        parts.host = parts.host.substr(1, parts.host.size() - 2);
    if (parts.scheme.empty() || parts.host.empty()) return std::nullopt;
    return parts;
}

} // namespace nembit
