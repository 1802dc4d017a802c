#pragma once

#include "base/Date.h"
#include "base/FieldTable.h"
#include "base/Uuid.h"
#include "library/ChatMessage.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace nembit {

// One chat of the Ask screen: questions across the library or one client
// folder's recordings, with the answers. Synced as kind "conversation".
struct LibraryConversation {
    Uuid id;
    // None for a chat over every recording.
    std::optional<Uuid> folderId;
    Date createdAt;
    Date updatedAt;
    std::vector<ChatMessage> messages;

    // The first line of the first question, at most 60 characters; "New chat"
    // when there is none.
    std::string title() const;

    static constexpr auto fields() {
        using fields::field;
        using C = LibraryConversation;
        return std::tuple{field("id", &C::id), field("folderId", &C::folderId), field("createdAt", &C::createdAt),
                          field("updatedAt", &C::updatedAt), field("messages", &C::messages)};
    }
    friend bool operator==(const LibraryConversation& a, const LibraryConversation& b) {
        return fields::recordEqual(a, b);
    }
};

// Dates as seconds since 2001-01-01 UTC; ids upper case.
void to_json(nlohmann::ordered_json& j, const LibraryConversation& value);
void from_json(const nlohmann::ordered_json& j, LibraryConversation& value);

} // namespace nembit
