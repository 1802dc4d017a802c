/*
 * Keeps two independent maps by recording id, stage lines and note runs, and emits willChange
 * before altering either. beginNoteRun hands out a number that endNoteRun wants back, which tells
 * the current holder from a stale one.
 */
#include "library/ProcessingTracker.h"

namespace nembit {

ProcessingTracker& ProcessingTracker::shared() {
    static ProcessingTracker tracker;
    return tracker;
}

void ProcessingTracker::setStage(const std::string& stage, const Uuid& recordingId) {
    willChange();
    activeStages_[recordingId] = stage;
}

void ProcessingTracker::clearStage(const Uuid& recordingId) {
    // Removing an absent key still counts as a change of the published map.
    willChange();
    activeStages_.erase(recordingId);
}

std::optional<std::string> ProcessingTracker::stage(const Uuid& recordingId) const {
    const auto found = activeStages_.find(recordingId);
    if (found == activeStages_.end()) return std::nullopt;
    return found->second;
}

void ProcessingTracker::setActiveStages(Stages stages) {
    willChange();
    activeStages_ = std::move(stages);
}

std::optional<ProcessingTracker::NoteRun> ProcessingTracker::beginNoteRun(const Uuid& recordingId) {
    if (hasNoteRun(recordingId)) return std::nullopt;
    willChange();
    const NoteRun run = ++lastRun_;
    noteRuns_.emplace(recordingId, run);
    return run;
}

void ProcessingTracker::endNoteRun(const Uuid& recordingId, NoteRun run) {
    const auto found = noteRuns_.find(recordingId);
    // If run 1 ended and run 2 now holds the recording, a late end of 1 stops here.
    if (found == noteRuns_.end() || found->second != run) return;
    willChange();
    noteRuns_.erase(found);
    // Emitted after the erase, so a listener can begin a new run at once.
    noteRunEnded(recordingId);
}

} // namespace nembit
