#pragma once

#include "base/Date.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

// The user's calendars, as far as a recording needs them.
class CalendarManager {
public:
    // The event nearest to now.
    struct Meeting {
        std::string title;
        // Each attendee by name, else by address.
        std::vector<std::string> attendees;
        Date startDate;
    };

    virtual ~CalendarManager() = default;
    // Looks from half an hour before to two hours after now. `done` runs on
    // the main thread; none when access is refused or nothing is found.
    virtual void findCurrentMeeting(std::function<void(std::optional<Meeting>)> done) = 0;
};

} // namespace nembit
