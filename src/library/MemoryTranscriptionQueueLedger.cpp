/*
 * Each save replaces the whole list in memory and raises the count, even when nothing in it
 * changed.
 */
#include "library/MemoryTranscriptionQueueLedger.h"

namespace nembit {

MemoryTranscriptionQueueLedger::MemoryTranscriptionQueueLedger(std::vector<TranscriptionQueueItem> items)
    : items_(std::move(items)) {}

void MemoryTranscriptionQueueLedger::save(const std::vector<TranscriptionQueueItem>& items) {
    items_ = items;
    ++saves_;
}

} // namespace nembit
