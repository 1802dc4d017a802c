#pragma once

#include "library/TranscriptionQueueItem.h"

#include <vector>

namespace nembit {

// Where the transcription queue keeps its items across launches. Main thread.
class TranscriptionQueueLedger {
public:
    virtual ~TranscriptionQueueLedger() = default;
    // The saved items in queue order. Never fails: what cannot be read is not given.
    virtual std::vector<TranscriptionQueueItem> load() = 0;
    // Replaces the whole saved list.
    virtual void save(const std::vector<TranscriptionQueueItem>& items) = 0;
};

} // namespace nembit
