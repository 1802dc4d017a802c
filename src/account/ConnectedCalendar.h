#pragma once

#include "base/Json.h"
#include "base/Uuid.h"

#include <string>

namespace nembit {

// One calendar that meeting matching may use, matched to the user's calendars by name.
struct ConnectedCalendar {
    Uuid id;
    std::string name;
    // The account label shown for it.
    std::string accountEmail;
    bool isSyncEnabled = true;
    bool isNotifyEnabled = true;
    // Where it came from: a calendar source's title, "Added manually" or "Google Calendar".
    std::string source;

    friend bool operator==(const ConnectedCalendar&, const ConnectedCalendar&) = default;
};

void to_json(json::Json& j, const ConnectedCalendar& v);
void from_json(const json::Json& j, ConnectedCalendar& v);

} // namespace nembit
