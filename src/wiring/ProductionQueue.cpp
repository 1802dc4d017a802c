#include "wiring/ProductionQueue.h"

#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/DefaultsTranscriptionQueueLedger.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingStore.h"
#include "transcription/CloudSTTEngine.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "transcription/QueuedModelWait.h"
#include "transcription/TranscriptionModelWait.h"
#include "transcription/TranscriptionQueue.h"
#include "wiring/ProductionNotes.h"

#include <memory>

namespace nembit {

void installProductionQueue() {
    TranscriptionQueue::installSharedFactory([] {
        static DefaultsTranscriptionQueueLedger ledger(UserDefaults::standard());
        return std::make_unique<TranscriptionQueue>(
            ledger,
            TranscriptionQueueWork::live(RecordingStore::shared(), ProcessingTracker::shared(), AppSettings::shared(),
                                         productionNotes(),
                                         [](TranscriptionEngineMode chosen) {
                                             return CloudSTTEngine::shared().effective(chosen);
                                         }),
            [](auto changed, std::stop_token stop) {
                // One wait for the whole queue on a queue of its own: waiting jobs share one
                // download, and a long wait never holds a thread of the background pool.
                static auto model = std::make_shared<TranscriptionModelWait>(
                    TranscriptionModelWait::Environment::live(OnDeviceSpeechEngine::shared(), Clock::system()));
                static SerialQueue waits{"com.nembit.modelwait"};
                return std::make_shared<QueuedModelWait>(model, std::move(changed), std::move(stop), waits);
            },
            Clock::system());
    });
}

} // namespace nembit
