/*
 * Maps the signed-in user's profile to and from JSON, strict about id and email but tolerant of a
 * missing name, role or verification flag.
 */
#include "account/NembitAccount.h"

namespace nembit {

void to_json(json::Json& j, const NembitAccount& v) {
    json::put(j, "id", v.id);
    json::put(j, "email", v.email);
    json::putOptional(j, "fullName", v.fullName);
    json::put(j, "emailVerified", v.emailVerified);
    json::put(j, "role", v.role);
}

void from_json(const json::Json& j, NembitAccount& v) {
    v.id = json::get<std::string>(j, "id");
    v.email = json::get<std::string>(j, "email");
    v.fullName = json::getOptional<std::string>(j, "fullName");
    // Reset first, so an object being reused does not keep an earlier true when the field is
    // missing or is a string.
    v.emailVerified = false;
    if (const auto it = j.find("emailVerified"); it != j.end()) {
        if (it->is_boolean()) v.emailVerified = it->get<bool>();
        else if (it->is_number_integer() || it->is_number_unsigned()) v.emailVerified = it->get<std::int64_t>() != 0;
    }
    v.role = json::getOptional<std::string>(j, "role").value_or("member");
}

} // namespace nembit
