/*
 * Converts a calendar entry to and from a JSON object, with both directions sharing one set of
 * keys so a saved list reads back equal.
 */
#include "account/ConnectedCalendar.h"

namespace nembit {

void to_json(json::Json& j, const ConnectedCalendar& v) {
    json::put(j, "id", v.id);
    json::put(j, "name", v.name);
    json::put(j, "accountEmail", v.accountEmail);
    json::put(j, "isSyncEnabled", v.isSyncEnabled);
    json::put(j, "isNotifyEnabled", v.isNotifyEnabled);
    json::put(j, "source", v.source);
}

// Assigns field by field, so if a read throws, v keeps the fields already set.
void from_json(const json::Json& j, ConnectedCalendar& v) {
    v.id = json::get<Uuid>(j, "id");
    v.name = json::get<std::string>(j, "name");
    v.accountEmail = json::get<std::string>(j, "accountEmail");
    v.isSyncEnabled = json::get<bool>(j, "isSyncEnabled");
    v.isNotifyEnabled = json::get<bool>(j, "isNotifyEnabled");
    v.source = json::get<std::string>(j, "source");
}

} // namespace nembit
