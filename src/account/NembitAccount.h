#pragma once

#include "base/Json.h"

#include <optional>
#include <string>

namespace nembit {

// The signed-in user's profile: the service's "user" object.
struct NembitAccount {
    std::string id;
    std::string email;
    std::optional<std::string> fullName;
    // A boolean, or a non-zero integer; anything else reads as false.
    bool emailVerified = false;
    // "member" when the service leaves it out.
    std::string role = "member";

    friend bool operator==(const NembitAccount&, const NembitAccount&) = default;
};

void to_json(json::Json& j, const NembitAccount& v);
void from_json(const json::Json& j, NembitAccount& v);

} // namespace nembit
