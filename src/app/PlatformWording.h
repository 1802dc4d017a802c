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
    // Where the calendars are read from, named in the Connections tab.
    static constexpr std::string_view calendarsFooter =
        "Reads the calendars in the calendar folder set above, where your calendar program keeps them. Removing one "
        "here only takes it off this list.";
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
    // Who recognised speech when the on-device models could not.
    static constexpr std::string_view systemSpeechRecognition = "the system's speech recognition";
};

} // namespace nembit
