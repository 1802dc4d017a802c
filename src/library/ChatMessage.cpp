/*
 * Turns a chat message into JSON and back through its field table, with the sender written as a
 * word instead of a number.
 */
#include "library/ChatMessage.h"

#include "base/FieldTableJson.h"

namespace nembit {

std::string_view ChatMessage::SenderForm::toText(MessageSender sender) {
    return sender == MessageSender::user ? "user" : "assistant";
}

std::optional<ChatMessage::MessageSender> ChatMessage::SenderForm::fromText(std::string_view text) {
    // The match is exact, so "User" or an empty text gives nothing.
    if (text == "user") return MessageSender::user;
    if (text == "assistant") return MessageSender::assistant;
    return std::nullopt;
}

void to_json(json::Json& j, const ChatMessage& value) { fields::encodeFields(j, value); }
void from_json(const json::Json& j, ChatMessage& value) { fields::decodeFields(j, value); }

} // namespace nembit
