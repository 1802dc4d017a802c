#pragma once

#include "library/TranscriptionQueueItem.h"

#include <functional>
#include <vector>

namespace nembit {

class UserDefaults;

// The recordings waiting to be transcribed, kept across launches. Main thread.
class TranscriptionQueue {
public:
    static constexpr std::int64_t maximumAttempts = 3;

    // `resume` hands a reloaded item back to the note pipeline.
    TranscriptionQueue(UserDefaults& defaults, std::function<void(const TranscriptionQueueItem&)> resume);
    TranscriptionQueue(const TranscriptionQueue&) = delete;
    TranscriptionQueue& operator=(const TranscriptionQueue&) = delete;

    static TranscriptionQueue& shared();

    // Once per queue: reloads the ledger, resumes the items started fewer than
    // three times and drops the rest with a log line. Later calls do nothing.
    void restore();

    const std::vector<TranscriptionQueueItem>& items() const { return items_; }

private:
    UserDefaults& defaults_;
    std::function<void(const TranscriptionQueueItem&)> resume_;
    bool restored_ = false;
    std::vector<TranscriptionQueueItem> items_;
};

} // namespace nembit
