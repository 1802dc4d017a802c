#pragma once

#include <array>
#include <string_view>

namespace nembit {

// The one list of hosts a Teams address may name: the incoming-webhook hosts,
// the Outlook connector hosts and the Power Automate workflow hosts. The
// connection's check and the card post both ask it.
struct TeamsWebhookHosts {
    static constexpr std::array<std::string_view, 6> accepted = {
        "webhook.office.com", "webhook.office365.com", "outlook.office.com",
        "outlook.office365.com", "logic.azure.com", "azure-apihub.net",
    };
    // Whether a lower-cased host is an accepted one or a sub-domain of one.
    static bool accepts(std::string_view lowerHost);
};

} // namespace nembit
