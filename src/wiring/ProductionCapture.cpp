/*
 * Registers a factory for the capture coordinator; the coordinator and its services are built when
 * that factory is called. Whatever the shared Teams dispatcher, calendar manager and card source
 * are at that moment is what the coordinator is given, so they have to be installed by then. The
 * callbacks at the end of the list look up their shared objects on each call instead.
 */
#include "wiring/ProductionCapture.h"

#include "wiring/ProductionNotes.h"

#include "account/AccountManager.h"
#include "account/CalendarManager.h"
#include "app/AppSettings.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/Executor.h"
#include "capture/LiveMicAudioProvider.h"
#include "capture/CaptureCoordinator.h"
#include "capture/SystemAudioCaptureProvider.h"
#include "library/AudioFileImporter.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingStore.h"
#include "library/NoteGenerator.h"
#include "outputs/ArchiveDestination.h"
#include "outputs/ArchivePolicy.h"
#include "outputs/CloudflareR2Uploader.h"
#include "account/TeamsWebhookDispatcher.h"
#include "platform/audio/CapturePermissions.h"
#include "platform/audio/PulseConnection.h"
#include "pocket/transfer/PocketHardwareAudioProvider.h"
#include "transcription/TranscriptionQueue.h"
#include "wiring/ProductionArchive.h"

#include <memory>

namespace nembit {

namespace {

// Everything the coordinator holds by reference, alive for the whole process.
struct CaptureServices {
    // The sound server connection is passed as a function, so this initialiser does not itself ask
    // for it.
    LiveMicAudioProvider mic{AppPaths::shared().recordings(), Clock::system(), [] { return PulseConnection::shared(); }};
    SystemAudioCaptureProvider system{AppPaths::shared().recordings(), Clock::system(), CapturePermissions::granted(),
                                      [] { return PulseConnection::shared(); }};
    // Asking for the uploader here means it is complete before this object is. At exit this object
    // is therefore destroyed first and the uploader after it.
    CloudflareR2Uploader& archive = productionArchiveUploader();
    SerialQueue work{"com.nembit.capture"};
    // Given the same recording store, processing tracker and note pipeline as the coordinator, so
    // imported files and live recordings go through one set of objects.
    AudioFileImporter importer{AudioFileImporter::Dependencies{
        AppPaths::shared().recordings(), RecordingStore::shared(), ProcessingTracker::shared(), productionNotes(),
        AppSettings::shared(), Clock::system(), Executor::background(), {}}};
};

} // namespace

void installProductionCapture() {
    CaptureCoordinator::installSharedFactory([] {
        // Static inside the factory: made on its first call, and still there for the coordinator
        // after the factory returns.
        static CaptureServices services;
        return std::make_unique<CaptureCoordinator>(CaptureCoordinator::Dependencies{
            services.mic,
            services.system,
            CapturePermissions::granted(),
            AppSettings::shared(),
            AccountManager::shared(),
            RecordingStore::shared(),
            ProcessingTracker::shared(),
            productionNotes(),
            CalendarManager::shared(),
            services.archive,
            TeamsWebhookDispatcher::shared(),
            Clock::system(),
            services.work,
            Executor::background(),
            [] { return ArchivePolicy::canArchive(); },
            [](const std::filesystem::path& file, std::optional<Uuid> folder,
               std::function<void(const std::string&)> status,
               AudioFileImporter::Completion done) {
                // The lambda can name services without capturing it because it is static; a plain
                // local would be gone by the time an import is asked for.
                services.importer.importFile(file, folder, std::move(status), std::move(done));
            },
            std::string(AppSettings::apiHost),
            PocketHardwareAudioProvider::shared(),
            [](const AudioRecordingSession& recording, const std::string& templateName) {
                // Looked up when a recording is queued, so the transcription queue need not exist
                // while the coordinator is being built.
                return TranscriptionQueue::shared().addAndEnqueue(RecordingStore::shared(), recording, templateName);
            },
            [] {
                // The card source may be null; the settings are then asked for a display name with
                // no connected card name to go by.
                const PocketHardwareAudioProvider* card = PocketHardwareAudioProvider::shared();
                return AppSettings::shared().pocketCardDisplayName(card ? card->connectedCardName() : std::nullopt);
            },
        });
    });
}

} // namespace nembit
