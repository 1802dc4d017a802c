#pragma once

namespace nembit {

class CalendarManager;
class CloudflareR2Uploader;

// The services whose subsystems are not in this build yet, one instance each
// for the whole process: the calendar finds no meeting and the archive says it
// is not available, so the screens show their states for "nothing here".
CalendarManager& calendarStandIn();
CloudflareR2Uploader& archiveStandIn();

} // namespace nembit
