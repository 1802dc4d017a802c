#pragma once

#include "transcription/TranscriptionModelWait.h"
#include "transcription/TranscriptionQueue.h"

#include <memory>
#include <vector>

namespace nembit {

// Installs TranscriptionQueue::shared(): the ledger in the user's defaults,
// the library, the settings and the app's note pipeline.
void installProductionQueue();

// The app's one wait for the on-device model, its give-up kept beside the queue's items: the
// queue's jobs wait through it, and every other transcription asks it before fetching the
// model, so a give-up holds for every recording. Made on first use, on the main thread.
std::shared_ptr<TranscriptionModelWait> productionModelWait();

// The queue's waits for the on-device model: one wait over `environment` for
// the whole queue, on a thread of its own, so waiting jobs share one download
// and a long wait never holds a thread of the background pool. The thread
// belongs to the factory (and so to the queue that holds it) and is joined
// with it; every wait on it ends when the app quits. The factory keeps `following` (what tells
// the wait of changes) as long as it keeps the wait.
TranscriptionQueue::ModelWaitFactory queueModelWaits(std::shared_ptr<TranscriptionModelWait> model,
                                                     std::vector<Connection> following = {});
TranscriptionQueue::ModelWaitFactory queueModelWaits(TranscriptionModelWait::Environment environment);

} // namespace nembit
