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

TranscriptionQueue::ModelWaitFactory queueModelWaits(TranscriptionModelWait::Environment environment) {
    struct Waits {
        std::shared_ptr<TranscriptionModelWait> model;
        SerialQueue thread{"com.nembit.modelwait"};
    };
    auto waits = std::make_shared<Waits>();
    waits->model = std::make_shared<TranscriptionModelWait>(std::move(environment));
    return [waits](auto changed, std::stop_token stop) -> std::shared_ptr<NoteGenerator::ModelWait> {
        return std::make_shared<QueuedModelWait>(waits->model, std::move(changed), std::move(stop), waits->thread);
    };
}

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
            queueModelWaits(
                TranscriptionModelWait::Environment::live(OnDeviceSpeechEngine::shared(), Clock::system())),
            Clock::system());
    });
}

} // namespace nembit
