#pragma once

#include "account/TeamsWebhookHosts.h"

#include <string>
#include <string_view>
#include <vector>

namespace nembit {

struct ActionItem;

// Pure rules of a Teams delivery: which hosts an address may name, what the
// card says, and how a reply is judged.
struct TeamsDelivery {
    // Teams incoming webhooks, Outlook connectors and Power Automate
    // workflows: the one list the connection's check also asks.
    static constexpr const auto& acceptedHosts = TeamsWebhookHosts::accepted;

    struct Outcome {
        enum class Kind { delivered, unconfirmed, failed };
        Kind kind = Kind::delivered;
        int status = 0;
        std::string excerpt;
        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    static constexpr std::size_t excerptLength = 300;
    // The excerpt that marks an empty 2xx reply.
    static constexpr std::string_view emptyBody = "empty body";

    // https, and a host that is an accepted host or ends with "." and one.
    static bool isMicrosoftWebhookURL(std::string_view address);
    static Outcome outcome(int status, std::string_view body);

    // The message that carries the Adaptive Card, as compact JSON. `sentAt` is
    // the subtitle's date and time of sending.
    static std::string card(const std::string& title, const std::string& summary,
                            const std::vector<ActionItem>& actionItems, const std::string& sourceName,
                            const std::string& sentAt);
    // Card text with Markdown links broken up, so nothing in a recording's
    // text becomes a link that hides where it goes.
    static std::string cardText(std::string_view text);
};

} // namespace nembit
