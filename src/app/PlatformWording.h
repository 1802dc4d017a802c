#pragma once

#include <string_view>

namespace nembit {

// The names of this system's things that messages use; the one place that
// knows them.
struct PlatformWording {
    static constexpr std::string_view deviceName = "computer";
    static constexpr std::string_view systemSettings = "system settings";
    // Where the desktop would let the app use the microphone, record what the
    // computer plays, or recognise speech: the one spelling of each path.
    static constexpr std::string_view microphonePrivacyPath =
        "system settings \u203A Privacy & Security \u203A Microphone";
    static constexpr std::string_view screenRecordingPrivacyPath =
        "system settings \u203A Privacy & Security \u203A Screen & System Audio Recording";
    static constexpr std::string_view speechPrivacyPath =
        "system settings \u203A Privacy & Security \u203A Speech Recognition";
    static constexpr std::string_view aiModelsPath = "Settings \u203A AI models";
    static constexpr std::string_view ownBucketPath = "Settings \u203A Account \u203A Your own R2 bucket";
    static constexpr std::string_view aiPermissionsPath = "Settings \u203A AI models \u203A AI permissions";
    static constexpr std::string_view ownWebhookPath = "Settings \u203A Connections \u203A Your own webhook";
    // Where the calendars are read from, named in the Connections tab: the app's own folder of .ics files,
    // which no calendar program uses unless a CalDAV client is set up to keep it in step.
    static constexpr std::string_view calendarsFooter =
        "Reads the calendars in the calendar folder set above, one folder of .ics files for each calendar. A CalDAV "
        "client (vdirsyncer, for example) can keep that folder in step with your online calendars. Removing one here "
        "only takes it off this list.";
    // Where an import looked, when it found nothing.
    static constexpr std::string_view noCalendarsFound = "No calendars were found in the calendar folder.";
    // Where the Google list's calendars come from: the folder of a Google account that a CalDAV client fills.
    static constexpr std::string_view googleCalendarsSource =
        "Import puts here the calendars in an account folder whose name holds google or gmail: the folder a CalDAV "
        "client keeps for a Google account.";
    // What a calendar added by name does: only a calendar of that name in the folder has meetings to match.
    static constexpr std::string_view addCalendarByName =
        "Add a calendar by name before it is in the calendar folder. Recordings are matched to its meetings once a "
        "calendar of that name is there.";
    // The calendars read from that folder other than Google's: its own and those a CalDAV client keeps in step.
    static constexpr std::string_view folderCalendars = "Local and CalDAV";
    // Where to-dos go as reminders: a list of the calendar folder, not an application of its own.
    static constexpr std::string_view reminders = "reminders";
    // Where follow-ups go: the first calendar of that folder.
    static constexpr std::string_view calendar = "the calendar";
    // Why an import read nothing when the calendar folder cannot be read.
    static constexpr std::string_view calendarAccessRefused =
        "Calendar access is not allowed. Choose a calendar folder nembit can read, under Calendar folder above.";
    static constexpr std::string_view fileManager = "file manager";
    // The program that writes e-mail, where the desktop's mailto handler opens a draft.
    static constexpr std::string_view mailProgram = "your mail program";
    static constexpr std::string_view defaultViewer = "the default viewer";
    static constexpr std::string_view keyring = "keyring";
    static constexpr std::string_view taskbar = "taskbar";
    static constexpr std::string_view backups = "backups";
    static constexpr std::string_view commandKey = "Ctrl";
    // Who recognised speech when the on-device models could not: a smaller recogniser of the app's own, as
    // this desktop has none.
    static constexpr std::string_view fallbackRecogniser = "the smaller recogniser built into nembit";
};

} // namespace nembit
