#pragma once

#include "library/TranscriptionQueueItem.h"

#include <string_view>
#include <vector>

namespace nembit {

class UserDefaults;

// The transcription queue's ledger in a user-defaults store.
class DefaultsTranscriptionQueueLedger {
public:
    static constexpr std::string_view kKey = "transcriptionQueue.items";

    explicit DefaultsTranscriptionQueueLedger(UserDefaults& defaults) : defaults_(defaults) {}

    // The saved items; a missing or undecodable value gives none. Never fails.
    std::vector<TranscriptionQueueItem> load() const;

private:
    UserDefaults& defaults_;
};

} // namespace nembit
