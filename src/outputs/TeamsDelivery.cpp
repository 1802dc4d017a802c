/*
 * Holds the decisions around a Teams post without sending anything: whether an address is
 * acceptable, what JSON goes out and what the reply means. The functions share no state and depend
 * only on their arguments. Recording text passes through the link breaker before it enters the
 * card, and the finished message is dumped as one string.
 */
#include "outputs/TeamsDelivery.h"

#include "base/Text.h"
#include "library/ActionItem.h"
#include "platform/http/HttpUrl.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace nembit {

namespace {

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 0x7f can be as plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

} // namespace

bool TeamsDelivery::isMicrosoftWebhookURL(std::string_view address) {
    const auto url = HttpUrl::parse(text::trimmed(address));
    if (!url || url->scheme != "https") return false;
    // The host is lower-cased first, so capitals in a pasted address do not affect the match.
    return TeamsWebhookHosts::accepts(lower(url->host));
}

TeamsDelivery::Outcome TeamsDelivery::outcome(int status, std::string_view body) {
    // A body that is not valid UTF-8 counts as empty, so with status 200 it is reported with the
    // empty-body excerpt.
    const std::string trimmed = text::trimmed(text::isValidUtf8(body) ? body : std::string_view());
    const std::string excerpt = text::prefixOfCharacters(text::withoutControls(trimmed), excerptLength);
    if (status >= 200 && status <= 299) {
        // A 2xx status alone is not enough: 202 counts with any body, the others only with a body
        // of "1" once trimmed. A 200 with other text is unconfirmed and carries that text.
        // Delivered outcomes drop the status to 0, so they compare equal whichever code came.
        if (status == 202 || trimmed == "1") return {Outcome::Kind::delivered, 0, {}};
        if (trimmed.empty()) return {Outcome::Kind::unconfirmed, status, std::string(emptyBody)};
        return {Outcome::Kind::unconfirmed, status, excerpt};
    }
    return {Outcome::Kind::failed, status, excerpt};
}

std::string TeamsDelivery::cardText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The zero-width space goes between the two characters, so "[a](b)" looks the same but no
        // longer parses as a link.
        out.push_back(text[i]);
        // "](" is where a Markdown link's hidden destination begins.
        if (text[i] == ']' && i + 1 < text.size() && text[i + 1] == '(') out += "\u200B";
    }
    return out;
}

std::string TeamsDelivery::card(const std::string& title, const std::string& summary,
                                const std::vector<ActionItem>& actionItems, const std::string& sourceName,
                                const std::string& sentAt) {
    using Json = nlohmann::ordered_json;
    // The ordered JSON type keeps keys in the order written here, so the same input gives the same
    // text.
    Json body = Json::array();
    body.push_back({{"type", "TextBlock"},
                    {"size", "Medium"},
                    {"weight", "Bolder"},
                    {"text", title.empty() ? std::string("Notes from nembit") : cardText(title)},
                    {"wrap", true}});
    body.push_back({{"type", "TextBlock"},
                    {"spacing", "None"},
                    {"isSubtle", true},
                    {"wrap", true},
                    {"text", "Notes from nembit \u00B7 " + cardText(sourceName) + " \u00B7 " + sentAt}});
    body.push_back({{"type", "TextBlock"},
                    {"text", summary.empty() ? std::string("This recording has no summary.") : cardText(summary)},
                    {"wrap", true}});
    if (!actionItems.empty()) {
        body.push_back(
            {{"type", "TextBlock"}, {"weight", "Bolder"}, {"text", "To-dos"}, {"spacing", "Medium"}, {"wrap", true}});
        Json facts = Json::array();
        for (const ActionItem& item : actionItems) {
            // The due date is optional and the state comes last, as in "Send report (due Friday),
            // Open".
            std::string value = cardText(item.task);
            if (item.dueDate) value += " (due " + cardText(*item.dueDate) + ")";
            value += item.isCompleted ? ", Done" : ", Open";
            facts.push_back({{"title", item.assignee ? cardText(*item.assignee) : std::string("Unassigned")},
                             {"value", value}});
        }
        body.push_back({{"type", "FactSet"}, {"facts", facts}});
    }
    const Json message = {
        {"type", "message"},
        {"attachments",
         Json::array({{{"contentType", "application/vnd.microsoft.card.adaptive"},
                       {"contentUrl", nullptr},
                       {"content",
                        {{"$schema", "http://adaptivecards.io/schemas/adaptive-card.json"},
                         {"type", "AdaptiveCard"},
                         {"version", "1.5"},
                         {"body", body}}}}})}};
    // Invalid UTF-8 in the recording's text is written as the replacement character; the default
    // handler would throw and lose the whole card.
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace nembit
