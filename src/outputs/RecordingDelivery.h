#pragma once

#include "account/CalendarManager.h"
#include "app/Toast.h"
#include "base/Uuid.h"
#include "library/AudioFileDescription.h"
#include "library/AudioRecordingSession.h"

#include <functional>
#include <optional>
#include <string>

namespace nembit {

class AccountManager;
class AppSettings;
class Clock;
class CloudflareR2Uploader;
class CustomWebhookDispatcher;
class RecordingStore;
class TeamsWebhookDispatcher;

// Sends one recording's notes or audio on: to Teams, the user's webhook,
// Reminders, Calendar or the archive. Each action takes the recording as the
// user saw it and answers on the main thread with what to say and, when the
// action changed the recording, a copy with only its own fields changed. It
// never saves: the caller merges that copy into the store's current one.
class RecordingDelivery {
public:
    struct Dependencies {
        RecordingStore& store;
        const AppSettings& settings;
        const Clock& clock;
        // None: that delivery says it is not available in this build.
        TeamsWebhookDispatcher* teams = nullptr;
        CustomWebhookDispatcher* webhook = nullptr;
        CalendarManager* calendar = nullptr;
        CloudflareR2Uploader* uploader = nullptr;
        const AccountManager* account = nullptr;
        // The service's archive address, "https://" and the API host.
        std::string serviceAddress;
    };

    struct Outcome {
        Toast toast;
        std::optional<AudioRecordingSession> updated;
    };
    using Done = std::function<void(Outcome)>;

    static constexpr const char* kNoTeamsChannel = "No Teams channel is connected. Connect Teams in Settings first.";
    static constexpr const char* kNoNotes = "There are no notes to send yet.";
    static constexpr const char* kSentToTeams = "Sent the notes to Microsoft Teams.";
    static constexpr const char* kSentToWebhook = "Sent to the webhook.";
    static constexpr const char* kNoOpenTodos = "There are no open to-dos to add.";
    static constexpr const char* kReminderList = "nembit to-dos";
    // What a send did, and where: "Added 3 to-dos to the list “Reminders”, in
    // /home/ada/.local/share/nembit/Calendars/reminders.", "Added 1 to-do and updated 2 in the list …", "The 3
    // to-dos are already in the list …; they are up to date."; without the list, where the reminders are in general.
    // Each reminder it could not write follows, named with why.
    static std::string remindersAdded(const CalendarManager::RemindersSent& sent,
                                      const std::optional<CalendarManager::ReminderList>& list);
    // That as a toast: a failure when a reminder was left out.
    static Toast remindersToast(const CalendarManager::RemindersSent& sent,
                                const std::optional<CalendarManager::ReminderList>& list);
    // "The to-dos were not added to reminders: " and why.
    static std::string remindersNotAdded(const std::string& why);
    // "Follow-up added to the calendar."
    static std::string followUpAdded();
    static std::string noWebhookSentence();

    explicit RecordingDelivery(Dependencies deps);

    void sendToTeams(const AudioRecordingSession& recording, Done done);
    void sendToWebhook(const AudioRecordingSession& recording, Done done);
    void addToReminders(const AudioRecordingSession& recording, Done done);
    // `contents` is what the audio file was found to hold; none while unknown.
    void archive(const AudioRecordingSession& recording, std::optional<AudioFileDescription::Contents> contents,
                 Done done);
    // A 30-minute event two days from now named after the recording.
    void addFollowUpToCalendar(const AudioRecordingSession& recording, Done done);

    // Copies the delivery stamps of an outcome into the store's current copy
    // of that recording and saves it; nothing when the recording is gone.
    static void keepTeamsStamp(RecordingStore& store, const AudioRecordingSession& updated);
    static void keepArchiveStamp(RecordingStore& store, const AudioRecordingSession& updated);

    // The same for a stored recording, by id, with the stamps kept.
    bool canSendToTeams() const;
    bool canSendToWebhook() const;
    void sendToTeams(const Uuid& id, std::function<void(Toast)> done);
    void sendToWebhook(const Uuid& id, std::function<void(Toast)> done);

private:
    Dependencies deps_;
};

} // namespace nembit
