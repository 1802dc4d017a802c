#pragma once

namespace nembit {

class CalendarManager;

// The services whose subsystems are not in this build yet, one instance each
// for the whole process: the calendar finds no meeting, so the screens show
// their states for "nothing here".
CalendarManager& calendarStandIn();

} // namespace nembit
