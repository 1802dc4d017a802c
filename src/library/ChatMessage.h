/*
 * Describes one chat message as plain data, with a single field table that drives both its JSON
 * form and its equality, so a member left out of the table would be neither saved nor compared.
 */
#pragma once

#include "base/Date.h"
#include "base/FieldTable.h"
#include "base/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace nembit {

// One turn of a chat with the assistant, in a recording or a library conversation.
struct ChatMessage {
    enum class MessageSender { user, assistant };

    Uuid id;
    MessageSender sender = MessageSender::user;
    std::string text;
    Date timestamp;
    std::optional<Date> updatedAt;

    // The text form of `sender` for the field table. The two functions must stay inverses, or a
    // saved message would not read back with the same sender.
    struct SenderForm {
        static constexpr const char* expected = "\"user\" or \"assistant\"";
        static std::string_view toText(MessageSender sender);
        static std::optional<MessageSender> fromText(std::string_view text);
    };

    static constexpr auto fields() {
        using fields::field;
        using C = ChatMessage;
        return std::tuple{field("id", &C::id), field<SenderForm>("sender", &C::sender), field("text", &C::text),
                          field("timestamp", &C::timestamp), field("updatedAt", &C::updatedAt)};
    }
    friend bool operator==(const ChatMessage& a, const ChatMessage& b) { return fields::recordEqual(a, b); }
};

void to_json(nlohmann::ordered_json& j, const ChatMessage& value);
void from_json(const nlohmann::ordered_json& j, ChatMessage& value);

} // namespace nembit
