/*
 * Keeps queue items and audio names in two separate members, lent out as copies through the ledger
 * interface, so both are gone once the object is destroyed.
 */
#pragma once

#include "library/TranscriptionQueueLedger.h"

#include <cstdint>

namespace nembit {

// A ledger that keeps its list in memory only.
class MemoryTranscriptionQueueLedger final : public TranscriptionQueueLedger {
public:
    explicit MemoryTranscriptionQueueLedger(std::vector<TranscriptionQueueItem> items = {});

    std::vector<TranscriptionQueueItem> load() override { return items_; }
    void save(const std::vector<TranscriptionQueueItem>& items) override;
    std::map<Uuid, std::string> loadAudioNames() override { return audioNames_; }
    // Replaces the whole map, so an id missing from `names` is dropped; `saves_` does not count
    // this call.
    void saveAudioNames(const std::map<Uuid, std::string>& names) override { audioNames_ = names; }

    // Refers to the member itself, unlike the copy load() gives, so it must not outlive the
    // ledger.
    const std::vector<TranscriptionQueueItem>& items() const { return items_; }
    std::int64_t saves() const { return saves_; }

private:
    std::vector<TranscriptionQueueItem> items_;
    std::map<Uuid, std::string> audioNames_;
    std::int64_t saves_ = 0;
};

} // namespace nembit
