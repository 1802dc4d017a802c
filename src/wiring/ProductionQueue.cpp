/*
 * Registers the factory for the transcription queue and supplies its model waits. One
 * TranscriptionModelWait serves both the queue and the note pipeline. The connections through
 * which it follows the network and the settings are kept with the function that makes the queue's
 * waits, and last as long as that function does.
 */
#include "wiring/ProductionQueue.h"

#include "app/AppSettings.h"
#include "app/Reachability.h"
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

TranscriptionQueue::ModelWaitFactory queueModelWaits(std::shared_ptr<TranscriptionModelWait> model,
                                                     std::vector<Connection> following) {
    // Members are destroyed last to first: the serial queue, then the connections, then this hold
    // on the model.
    struct Waits {
        std::shared_ptr<TranscriptionModelWait> model;
        // Ends before the wait it reaches.
        std::vector<Connection> following;
        SerialQueue thread{"com.nembit.modelwait"};
    };
    // Shared, so every copy of the returned function uses the same model, connections and serial
    // queue.
    auto waits = std::make_shared<Waits>();
    waits->model = std::move(model);
    waits->following = std::move(following);
    return [waits](auto changed, std::stop_token stop) -> std::shared_ptr<NoteGenerator::ModelWait> {
        // Each wait has its own change callback and stop token, but shares the model and the
        // serial queue with the others.
        return std::make_shared<QueuedModelWait>(waits->model, std::move(changed), std::move(stop), waits->thread);
    };
}

// Makes a new model wait from the given environment instead of using the shared one, and passes it
// no defaults to keep a give-up in.
TranscriptionQueue::ModelWaitFactory queueModelWaits(TranscriptionModelWait::Environment environment) {
    return queueModelWaits(std::make_shared<TranscriptionModelWait>(std::move(environment)));
}

// Callers share ownership of one object, so a give-up met through the queue also counts when the
// note pipeline asks.
std::shared_ptr<TranscriptionModelWait> productionModelWait() {
    // A give-up is kept beside the queue's items, so a restart does not wait it out again.
    static const auto model = std::make_shared<TranscriptionModelWait>(
        TranscriptionModelWait::Environment::live(OnDeviceSpeechEngine::shared(), Clock::system()),
        &UserDefaults::standard());
    return model;
}

void installProductionQueue() {
    TranscriptionQueue::installSharedFactory([] {
        // Static, because the queue built here goes on using the ledger after the factory returns.
        static DefaultsTranscriptionQueueLedger ledger(UserDefaults::standard());
        auto model = productionModelWait();
        // Has to come before the move further down, which leaves this pointer empty.
        auto following = model->followChanges(Reachability::shared(), AppSettings::shared());
        return std::make_unique<TranscriptionQueue>(
            ledger,
            TranscriptionQueueWork::live(RecordingStore::shared(), ProcessingTracker::shared(), AppSettings::shared(),
                                         productionNotes(),
                                         [](TranscriptionEngineMode chosen) {
                                             return CloudSTTEngine::shared().effective(chosen);
                                         }),
            queueModelWaits(std::move(model), std::move(following)), Clock::system());
    });
}

} // namespace nembit
