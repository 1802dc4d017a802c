/*
 * Runs the launch steps in two stages: the card connection and the reminder follower at once,
 * then, when the store reports the library loaded, retention, card date correction, the start of
 * sync and the queue's restore, in that order. Shared objects are reached through getters, so a
 * caller can supply its own, and production() fills in the app's.
 */
#include "wiring/NembitLaunchTask.h"

#include "account/ReminderFollower.h"
#include "app/AppSettings.h"
#include "base/Log.h"
#include "base/Clock.h"
#include "library/RecordingStore.h"
#include "library/RetentionPeriod.h"
#include "pocket/link/PocketLink.h"
#include "pocket/transfer/PocketHardwareAudioProvider.h"
#include "pocket/transfer/PocketImporter.h"
#include "sync/account/SyncAccount.h"
#include "transcription/TranscriptionQueue.h"

namespace nembit {

void NembitLaunchTask::operator()() const {
    SyncAccount& sync = syncAccount();
    RecordingStore& store = recordingStore();
    AppSettings& appSettings = settings();
    // The steps need the library, which may still be loading in the background.
    if (connectCard) connectCard();
    if (followReminders) followReminders();
    // The callback may run after this task is gone, so the getters it still needs are copied in;
    // sync, store and settings are held by reference and must still exist then.
    store.whenLoaded([&sync, &store, &appSettings, clock = clock, queue = transcriptionQueue, zoneId = zoneId] {
        // A value that names no period keeps audio forever; the store spares the queue's recordings.
        store.applyRetention(retentionPeriodFromSetting(appSettings.audioRetention()), clock().now());
        // Older imports read the card's UTC clock in the computer's zone.
        const std::string zone = zoneId ? zoneId() : PocketImporter::currentZoneId();
        store.correctCardRecordingTimes(
            [&zone](const AudioRecordingSession& record) { return PocketImporter::redatedSession(record, zone); });
        sync.start();
        // The queue is fetched only here, so this task does not create it before the library has
        // loaded.
        queue().restore();
    });
}

NembitLaunchTask NembitLaunchTask::production() {
    return {[]() -> SyncAccount& { return SyncAccount::shared(); },
            []() -> RecordingStore& { return RecordingStore::shared(); },
            []() -> AppSettings& { return AppSettings::shared(); },
            []() -> TranscriptionQueue& { return TranscriptionQueue::shared(); },
            []() -> Clock& { return Clock::system(); },
            [] { return PocketImporter::currentZoneId(); },
            [] {
                // The provider can be null, and then there is no card to sync.
                auto* card = PocketHardwareAudioProvider::shared();
                if (card && PocketLink::shared().shouldAutoConnect()) card->syncNow();
            },
            [] {
                // An exception leaving this step would skip the library steps that follow it, so a
                // failure is only logged.
                try {
                    ReminderFollower::shared();
                } catch (const std::exception& e) {
                    logLine("nembit", std::string("reminders do not follow their to-dos: ") + e.what());
                }
            }};
}

} // namespace nembit
