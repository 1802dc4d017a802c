/*
 * Matches a host against the accepted list by whole domain labels.
 */
#include "account/TeamsWebhookHosts.h"

namespace nembit {

bool TeamsWebhookHosts::accepts(std::string_view host) {
    for (const auto entry : accepted) {
        if (host == entry) return true;
        // A dot must precede the suffix: "my.logic.azure.com" passes, "mylogic.azure.com" does
        // not.
        if (host.size() > entry.size() + 1 && host.substr(host.size() - entry.size()) == entry &&
            host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

} // namespace nembit
