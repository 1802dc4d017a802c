#pragma once

#include "account/CalendarManager.h"
#include "app/TranscriptionEngineMode.h"

#include "library/ActionItem.h"
#include "library/AudioRecordingSession.h"
#include "library/FeedPreview.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QUrl;
class QWidget;

namespace nembit {

class AIChatEngine;
class AIConsent;
class AIConnectionsManager;
class AccountManager;
class AppSettings;
class ArchivedAudio;
class CalendarManager;
class ClientFolderStore;
class CustomSummaryTemplateStore;
class Clock;
class Executor;
class LibraryChatStore;
class CloudflareR2Uploader;
class CustomWebhookDispatcher;
class CaptureCoordinator;
class NoteGenerator;
class ProcessingTracker;
class Reachability;
class RecordingStore;
class ReminderFollower;
class SaveProblems;
class ShareService;
class TeamsWebhookDispatcher;
class TranscriptionQueue;
struct SummaryResult;
class TranslationEngine;
class PocketHardwareAudioProvider;

// What the main window's library screens use, each the app's shared object in
// production and a test's own in tests. Main thread.
struct LibraryServices {
    RecordingStore* store = nullptr;
    // The saves of the user's data that have not got through yet; none: not said.
    SaveProblems* unsaved = nullptr;
    ClientFolderStore* folders = nullptr;
    AppSettings* settings = nullptr;
    AccountManager* account = nullptr;
    ProcessingTracker* tracker = nullptr;
    Clock* clock = nullptr;
    // Where the home feed folds its search texts; none: on the main thread, a slice between frames.
    Executor* background = nullptr;
    // Where a search reads the transcripts the library has not taken in yet, at the window's priority;
    // none: on the main thread, a slice between frames.
    Executor* search = nullptr;
    // None while recording is not wired into the build.
    CaptureCoordinator* coordinator = nullptr;
    // None: no queue notice, and no row counts as waiting.
    TranscriptionQueue* queue = nullptr;
    // The note pipeline, for transcribing a recording again; none when it is not in this build.
    NoteGenerator* notes = nullptr;
    // Writes a recording's notes again with the named template; `done` runs on
    // the main thread. None when notes are not in this build.
    std::function<void(const AudioRecordingSession&, const std::string& templateName,
                       std::function<void(SummaryResult, std::exception_ptr)> done)>
        resummarise;
    // None: the network counts as possibly online.
    Reachability* reachability = nullptr;
    CalendarManager* calendar = nullptr;
    // Keeps sent reminders following their to-dos; none: no notice says when it cannot.
    ReminderFollower* reminderFollower = nullptr;
    CloudflareR2Uploader* uploader = nullptr;
    // None: nothing on these screens asks a language model.
    AIConnectionsManager* aiConnections = nullptr;
    AIChatEngine* chatEngine = nullptr;
    // The answers about sending content out, for the home feed's privacy line; none: nothing counts as allowed.
    AIConsent* consent = nullptr;
    // Whether an ElevenLabs key is stored; none: there is none.
    std::function<bool()> hasElevenLabsKey;
    // None: templates of the user's own are not offered.
    CustomSummaryTemplateStore* customTemplates = nullptr;
    // None: sending there says it is not available in this build.
    TeamsWebhookDispatcher* teams = nullptr;
    CustomWebhookDispatcher* webhook = nullptr;
    // None: the share sheets are not offered.
    ShareService* share = nullptr;
    // None: nothing can be translated.
    TranslationEngine* translation = nullptr;
    // The service's archive address, "https://" and the API host.
    std::string serviceAddress;

    // Whether sync is turned on for this library.
    std::function<bool()> syncOn;
    // The Pocket card source; none: the sidebar shows this computer as the source.
    PocketHardwareAudioProvider* pocket = nullptr;
    // Copies new recordings off the Pocket card; `done` runs when that is over.
    std::function<void(std::function<void()> done)> syncCard;
    // Whether the archiver could seal this recording's audio now; none: no recording can be.
    std::function<bool(const AudioRecordingSession&)> canArchiveRecording;
    // Removes a recording's old unencrypted copy from the service's archive
    // and unmarks it; `done` gets the error, or nothing. None: never offered.
    std::function<void(const AudioRecordingSession&, std::function<void(std::exception_ptr)> done)> removeLegacyCopy;
    // Whether the service expired a recording's archived audio; none: never.
    std::function<bool(const Uuid&)> isBackupExpired;
    // Whether the archive can give back a recording whose audio is gone.
    std::function<bool(const AudioRecordingSession&)> archiveHolds;
    // Where the recording screen's player fetches audio that lies only in the archive; none: it fetches nothing.
    ArchivedAudio* archivedAudio = nullptr;
    // Fetches a recording's archived audio into the library; none on success.
    std::function<void(const AudioRecordingSession&,
                       std::function<void(std::optional<FeedPreview::ArchiveFailure>)> done)>
        downloadArchived;
    // Makes reminders of the open items in the named list; what it did and the list they went to (none when it
    // could not be read back), or the reason it failed.
    std::function<void(std::vector<ActionItem>, std::string listName,
                       std::function<void(std::optional<CalendarManager::RemindersSent> sent,
                                          std::optional<CalendarManager::ReminderList> list, std::string problem)>
                           done)>
        addReminders;
    // The record and devices screen; the main window makes it.
    std::function<QWidget*(QWidget* parent)> makeRecordScreen;
    // The devices screen: the capture panel over `coordinator`, naming the route `effective` says a
    // recording takes, then the Pocket card (none: left out) and the mounted drives.
    static std::function<QWidget*(QWidget* parent)> recordScreen(
        CaptureCoordinator& coordinator, ClientFolderStore& folders, AppSettings& settings,
        std::function<TranscriptionEngineMode(TranscriptionEngineMode)> effective,
        PocketHardwareAudioProvider* pocket = nullptr, TranscriptionQueue* queue = nullptr);
    // Asks where to save a file, proposing a name; empty when cancelled. None: the system's save dialog.
    std::function<QString(QWidget* parent, const QString& suggestedName, const QString& filter)> chooseSaveFile;
    // ---- The chat screens, with `aiConnections` and `chatEngine`; without `chats` the Ask page is not offered.
    LibraryChatStore* chats = nullptr;
    // The user's imported assistant memory; empty when there is none.
    std::function<std::string()> importedMemory;
    // Opens an outside chat page; false when nothing took it.
    std::function<bool(const QUrl&)> openURL;
    // Opens a mailto address in the user's mail program; `done` gets false when
    // none took it. None: the share sheet hands it to `openURL`.
    std::function<void(const QUrl&, std::function<void(bool opened)> done)> openMailDraft;
    bool hasChat() const { return aiConnections && chatEngine && chats; }
    // Opens a window by scene id ("dictation"), and the settings window.
    std::function<void(const QString& id)> openWindow;
    std::function<void()> openSettings;

    // The app's shared objects; services whose subsystems are not in this
    // build say so. The window fills in the record screen, `openWindow` and `openSettings`.
    static LibraryServices production();
};

} // namespace nembit
