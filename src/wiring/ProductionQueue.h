#pragma once

#include "transcription/TranscriptionModelWait.h"
#include "transcription/TranscriptionQueue.h"

#include <memory>
#include <vector>

namespace nembit {

// Installs TranscriptionQueue::shared(): the ledger in the user's defaults,
// the library, the settings and the app's note pipeline.
void installProductionQueue();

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
