#include "ui/main/LibraryServices.h"

#include "outputs/ShareService.h"
#include "pocket/transfer/PocketHardwareAudioProvider.h"

#include "account/AccountManager.h"
#include "account/ConnectionsManager.h"
#include "ai/AIChatEngine.h"
#include "ai/AIConnectionsManager.h"
#include "ai/AIConsent.h"
#include "app/KeychainStore.h"
#include "chat/LibraryChatStore.h"
#include "account/CalendarManager.h"
#include "account/ReminderFollower.h"
#include "base/Error.h"
#include "app/AppSettings.h"
#include "app/Reachability.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/SaveProblems.h"
#include "capture/CaptureCoordinator.h"
#include "library/ClientFolderStore.h"
#include "notes/CustomSummaryTemplateStore.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingStore.h"
#include "outputs/ArchivePolicy.h"
#include "outputs/CustomWebhookDispatcher.h"
#include "account/TeamsWebhookDispatcher.h"
#include "sync/account/ArchivedAudio.h"
#include "sync/account/SyncAccount.h"
#include "transcription/CloudSTTEngine.h"
#include "transcription/TranscriptionQueue.h"
#include "ui/capture/CaptureView.h"
#include "ui/pocket/DevicesView.h"
#include "ui/share/MailDraft.h"
#include "wiring/ProductionArchive.h"
#include "wiring/ProductionNotes.h"
#include "wiring/StandInServices.h"

#include <QDesktopServices>
#include <QFrame>
#include <QUrl>
#include <QScrollArea>


#include <algorithm>
#include <stdexcept>

namespace nembit {

namespace {

// How the feed words a failed fetch of archived audio.
std::optional<FeedPreview::ArchiveFailure> archiveFailureOf(const std::exception_ptr& failure) {
    // Null means the fetch succeeded. It has to be dealt with first, since std::rethrow_exception
    // requires a pointer that holds an exception.
    if (!failure) return std::nullopt;
    try {
        // An exception_ptr does not reveal its type, so the failure is thrown again here to let
        // the handlers below sort it.
        std::rethrow_exception(failure);
    } catch (const ArchivedAudioError& e) {
        switch (e.which()) {
        case ArchivedAudioFailure::needsKey:
            return FeedPreview::ArchiveFailure::needsKey;
        case ArchivedAudioFailure::unreadable:
            return FeedPreview::ArchiveFailure::unreadable;
        case ArchivedAudioFailure::noLongerBackedUp:
            return FeedPreview::ArchiveFailure::noLongerBackedUp;
        case ArchivedAudioFailure::damaged:
            // It came back cut short: a download that failed, to be tried again.
            return FeedPreview::ArchiveFailure::other;
        }
    } catch (...) {
    }
    // Exceptions of other types end here, as would an enum value outside the cases above.
    // Returning nullopt instead would tell the feed that the audio had arrived.
    return FeedPreview::ArchiveFailure::other;
}

} // namespace

// The result is plain pointers and closures that own none of these objects, so copies of it are
// cheap but must not outlive them. The coordinator, the queue and the card source have to be
// filled in before makeRecordScreen at the end, which captures their values as they are then.
LibraryServices LibraryServices::production() {
    LibraryServices s;
    s.store = &RecordingStore::shared();
    s.unsaved = &SaveProblems::shared();
    s.folders = &ClientFolderStore::shared();
    s.settings = &AppSettings::shared();
    s.account = &AccountManager::shared();
    s.share = &ShareService::shared();
    s.tracker = &ProcessingTracker::shared();
    s.clock = &Clock::system();
    s.background = &Executor::background();
    s.search = &Executor::interactive();
    try {
        s.coordinator = &CaptureCoordinator::shared();
    } catch (const std::logic_error&) {
        // Null is a valid outcome: the toolbar's buttons are then disabled and no record screen is
        // made below.
        s.coordinator = nullptr;
    }
    try {
        s.queue = &TranscriptionQueue::shared();
    } catch (const std::logic_error&) {
        s.queue = nullptr;
    }
    s.notes = &productionNotes();
    s.resummarise = productionResummary;
    s.reachability = &Reachability::shared();
    // The calendar bridge when the app installed one, else the stand-in that finds nothing.
    try {
        s.calendar = &CalendarManager::shared();
    } catch (const std::exception&) {
        // std::exception is caught here, not just std::logic_error, because the bridge can also
        // fail on opening its folder, as addReminders below reports.
        s.calendar = &calendarStandIn();
    }
    try {
        s.reminderFollower = &ReminderFollower::shared();
    } catch (const std::exception&) {
        s.reminderFollower = nullptr;
    }
    s.uploader = &productionArchiveUploader();
    s.canArchiveRecording = [](const AudioRecordingSession& recording) {
        return ArchivePolicy::canArchiveRecording(recording);
    };
    s.removeLegacyCopy = removeLegacyArchiveCopy;
    s.aiConnections = &AIConnectionsManager::shared();
    s.chatEngine = &AIChatEngine::shared();
    s.consent = &AIConsent::shared();
    s.hasElevenLabsKey = [] {
        // The store is asked at each call, so a key added or removed while the window is open
        // counts without building the services again.
        return !KeychainStore::shared().read(CloudSTTEngine::elevenLabsKeyName).value_or("").empty();
    };
    s.customTemplates = &CustomSummaryTemplateStore::shared();
    // Both dispatchers share one try, so they are present or absent together. If the second
    // accessor throws, the first pointer is already set, which is why the handler clears both.
    try {
        s.teams = &TeamsWebhookDispatcher::shared();
        s.webhook = &CustomWebhookDispatcher::shared();
    } catch (const std::logic_error&) {
        s.teams = nullptr;
        s.webhook = nullptr;
    }
    s.translation = &productionTranslation();
    s.serviceAddress = std::string(AppSettings::apiHost);
    s.syncOn = [] { return SyncAccount::shared().hasEngine(); };
    s.pocket = PocketHardwareAudioProvider::shared();
    // "Sync all" runs a sync run on the card source; done once it has ended.
    s.syncCard = [](std::function<void()> done) {
        // Without a card source there is nothing to copy, yet `done` must still run or the caller
        // would go on waiting. It is handed to the main executor instead of being called from
        // inside this function.
        if (auto* card = PocketHardwareAudioProvider::shared()) card->syncAll(std::move(done));
        else Executor::main().post(std::move(done));
    };
    s.archivedAudio = &ArchivedAudio::shared();
    s.archiveHolds = [](const AudioRecordingSession& r) { return ArchivedAudio::shared().isAvailable(r); };
    s.isBackupExpired = [](const Uuid& id) { return SyncAccount::shared().isBackupExpired(id); };
    s.downloadArchived = [](const AudioRecordingSession& r,
                            std::function<void(std::optional<FeedPreview::ArchiveFailure>)> done) {
        ArchivedAudio::shared().open(r, [done = std::move(done)](std::exception_ptr failure) {
            // A null `failure` becomes nullopt, which `done` reads as success.
            done(archiveFailureOf(failure));
        });
    };
    s.addReminders = [](std::vector<ActionItem> items, std::string list,
                        std::function<void(std::optional<CalendarManager::RemindersSent>,
                                           std::optional<CalendarManager::ReminderList>, std::string)>
                            done) {
        CalendarManager* bridge = nullptr;
        try {
            bridge = &CalendarManager::shared();
        } catch (const std::exception& e) {
            // The calendar folder could not be opened: say why rather than blame the build.
            Executor::main().post([done = std::move(done), reason = std::string(e.what())] {
                // The reason was copied into a string by the capture, because the exception object
                // is gone by the time this runs.
                done(std::nullopt, std::nullopt, "The calendar folder could not be reached: " + reason);
            });
            return;
        }
        // Two steps run in a chain: the reminders are made, then the list is looked up by the same
        // name. `list` is therefore copied into the callback and not moved away.
        bridge->addReminders(std::move(items), list,
                             [bridge, list, done = std::move(done)](CalendarManager::RemindersSent sent,
                                                                    std::exception_ptr error) {
            if (error) return done(std::nullopt, std::nullopt, sentenceOf(error));
            bridge->reminderList(list, [sent, done](std::optional<CalendarManager::ReminderList> where) {
                // An empty `where` is still a success: the reminders were made and only the list
                // could not be read back, so the problem text stays empty.
                done(sent, std::move(where), {});
            });
        });
    };
    s.chats = &LibraryChatStore::shared();
    s.importedMemory = [] { return ConnectionsManager::shared().importedMemoryProfile(); };
    s.openURL = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    s.openMailDraft = [](const QUrl& url, std::function<void(bool)> done) { MailDraft::open(url, std::move(done)); };
    // recordScreen() takes the coordinator by reference, so it is called only when there is one.
    // Otherwise makeRecordScreen stays empty, and MainView shows a sentence in its place.
    if (CaptureCoordinator* coordinator = s.coordinator)
        s.makeRecordScreen = recordScreen(*coordinator, ClientFolderStore::shared(), AppSettings::shared(),
                                          [](TranscriptionEngineMode chosen) {
            return CloudSTTEngine::shared().effective(chosen);
        }, s.pocket, s.queue);
    return s;
}

std::function<QWidget*(QWidget*)> LibraryServices::recordScreen(
    CaptureCoordinator& coordinator, ClientFolderStore& folders, AppSettings& settings,
    std::function<TranscriptionEngineMode(TranscriptionEngineMode)> effective, PocketHardwareAudioProvider* pocket,
    TranscriptionQueue* queue) {
    // The coordinator, folders and settings are held by reference and must outlive the returned
    // factory. `effective` is copied again into the panel's closure below, not moved, so the
    // factory can be called more than once.
    return [&coordinator, &folders, &settings, effective = std::move(effective), pocket, queue](QWidget* parent) -> QWidget* {
        // The capture panel on top of the card and the mounted drives; the page scrolls as one.
        DevicesServices devices;
        devices.pocket = pocket;
        devices.queue = queue;
        devices.coordinator = &coordinator;
        devices.settings = &settings;
        devices.makeCapturePanel = [&coordinator, &folders, &settings, effective, pocket](QWidget* panelParent) -> QWidget* {
            auto* panel = new CaptureView(coordinator, folders, settings, effective, std::nullopt, panelParent);
            panel->setCardSource(pocket);
            return panel;
        };
        // Worked out when a screen is made, not when the factory is, so each new screen gets a
        // fresh set of places.
        devices.usbPlaces = PocketUSBScanPlaces::forCurrentUser();
        return new DevicesView(std::move(devices), parent);
    };
}

} // namespace nembit
