#include "wiring/ProductionQueue.h"

#include "app/AppSettings.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/DefaultsTranscriptionQueueLedger.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingStore.h"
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
                                         productionNotes()),
            [](QueuedModelWait::Changed changed, std::stop_token stop) {
                static auto model = std::make_shared<TranscriptionModelWait>(
                    TranscriptionModelWait::Environment::live(OnDeviceSpeechEngine::shared(), Clock::system()));
                // Waits on a queue of their own: a long wait never holds a thread of the background pool,
                // and jobs waiting behind a download find the model there when it ends.
                static SerialQueue waits{"com.nembit.modelwait"};
                return std::make_shared<QueuedModelWait>(model, std::move(changed), std::move(stop), waits);
            },
            Clock::system());
    });
}

} // namespace nembit
