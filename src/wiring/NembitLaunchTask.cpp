#include "wiring/NembitLaunchTask.h"

#include "app/AppSettings.h"
#include "base/Clock.h"
#include "library/RecordingStore.h"
#include "library/RetentionPeriod.h"
#include "sync/account/SyncAccount.h"
#include "transcription/TranscriptionQueue.h"

namespace nembit {

void NembitLaunchTask::operator()() const {
    SyncAccount& sync = syncAccount();
    RecordingStore& store = recordingStore();
    AppSettings& appSettings = settings();
    // A value that names no period keeps audio forever; the store spares the queue's recordings.
    store.applyRetention(retentionPeriodFromSetting(appSettings.audioRetention()), clock().now());
    sync.start();
    transcriptionQueue().restore();
}

NembitLaunchTask NembitLaunchTask::production() {
    return {[]() -> SyncAccount& { return SyncAccount::shared(); },
            []() -> RecordingStore& { return RecordingStore::shared(); },
            []() -> AppSettings& { return AppSettings::shared(); },
            []() -> TranscriptionQueue& { return TranscriptionQueue::shared(); },
            []() -> Clock& { return Clock::system(); }};
}

} // namespace nembit
