#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// One turn of a chat. It has no JSON form of its own: each request writes
// messages in its vendor's shape.
struct AIMessage {
    enum class Role { user, assistant };

    Role role = Role::user;
    std::string content;

    static std::string_view rawValue(Role role) { return role == Role::user ? "user" : "assistant"; }
    static std::optional<Role> roleFromRawValue(std::string_view raw) {
        if (raw == "user") return Role::user;
        if (raw == "assistant") return Role::assistant;
        return std::nullopt;
    }

    friend bool operator==(const AIMessage&, const AIMessage&) = default;
};

} // namespace nembit
