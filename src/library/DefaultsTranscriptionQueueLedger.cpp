#include "library/DefaultsTranscriptionQueueLedger.h"

#include "base/Json.h"
#include "base/UserDefaults.h"

namespace nembit {

std::vector<TranscriptionQueueItem> DefaultsTranscriptionQueueLedger::load() const {
    const auto bytes = defaults_.data(kKey);
    if (!bytes) return {};
    try {
        return json::decode<std::vector<TranscriptionQueueItem>>(json::parse(*bytes));
    } catch (const json::DecodeError&) {
        return {};
    }
}

} // namespace nembit
