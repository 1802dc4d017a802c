#pragma once

#include "library/TranscriptionQueueItem.h"

#include <map>
#include <string>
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
    // The names of the queued recordings' audio files, by recording, saved
    // before the items that need them: a start after a crash that cut a new
    // recording's index write short recovers its audio under the id its item
    // waits for. None by default.
    virtual std::map<Uuid, std::string> loadAudioNames() { return {}; }
    virtual void saveAudioNames(const std::map<Uuid, std::string>& names) { (void)names; }
};

} // namespace nembit
