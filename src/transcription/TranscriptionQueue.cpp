#include "transcription/TranscriptionQueue.h"

#include "base/Log.h"
#include "base/UserDefaults.h"
#include "library/DefaultsTranscriptionQueueLedger.h"

namespace nembit {

TranscriptionQueue::TranscriptionQueue(UserDefaults& defaults, std::function<void(const TranscriptionQueueItem&)> resume)
    : defaults_(defaults), resume_(std::move(resume)) {}

TranscriptionQueue& TranscriptionQueue::shared() {
    // Items wait here until the note pipeline takes them.
    static TranscriptionQueue queue(UserDefaults::standard(), {});
    return queue;
}

void TranscriptionQueue::restore() {
    if (restored_) return;
    restored_ = true;
    for (const auto& item : DefaultsTranscriptionQueueLedger(defaults_).load()) {
        if (item.attempts >= maximumAttempts) {
            logLine("nembit", "queue: dropping " + item.recordingId.toString() + " after " +
                                  std::to_string(item.attempts) + " attempts");
            continue;
        }
        logLine("nembit", "queue: resuming " + item.recordingId.toString());
        items_.push_back(item);
        if (resume_) resume_(item);
    }
}

} // namespace nembit
