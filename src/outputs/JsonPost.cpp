/*
 * Fills in the request for a JSON post and sends nothing itself; the Teams dispatcher passes its
 * card, time limit and reply cap through here.
 */
#include "outputs/JsonPost.h"

namespace nembit {

HttpRequest jsonPost(const std::string& address, std::string body, std::chrono::seconds timeout,
                     std::size_t maxReplyBytes) {
    HttpRequest request;
    request.method = "POST";
    request.url = address;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = std::move(body);
    request.totalTimeout = timeout;
    request.redirects = HttpRedirects::sameHost;
    request.maxReplyBytes = maxReplyBytes;
    return request;
}

} // namespace nembit
