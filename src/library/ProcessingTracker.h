#pragma once

#include "base/Signal.h"
#include "base/Uuid.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace nembit {

// The one short line per recording that says what is being done to it now
// ("Writing the notes…"), and the one note run it may have at a time. Main
// thread only; never saved, so a relaunch starts empty and whoever resumes
// work writes its line again.
class ProcessingTracker {
public:
    using Stages = std::map<Uuid, std::string>;
    // One run of the note pipeline on a recording, as beginNoteRun gave it.
    using NoteRun = std::uint64_t;

    ProcessingTracker() = default;
    static ProcessingTracker& shared();

    // Replaces any line the recording had. The text is kept as given; an
    // empty one still marks the recording busy.
    void setStage(const std::string& stage, const Uuid& recordingId);
    void clearStage(const Uuid& recordingId);
    std::optional<std::string> stage(const Uuid& recordingId) const;
    bool isBusy() const { return !activeStages_.empty(); }

    const Stages& activeStages() const { return activeStages_; }
    void setActiveStages(Stages stages);

    // Whoever transcribes a recording or writes its notes holds its one note run until its result is saved,
    // so that no second run starts on it and the later result never writes over the first. A stage line
    // alone (a back-up, a delivery) is not a note run. None while another run holds the recording.
    std::optional<NoteRun> beginNoteRun(const Uuid& recordingId);
    // A run that no longer holds the recording changes nothing.
    void endNoteRun(const Uuid& recordingId, NoteRun run);
    bool hasNoteRun(const Uuid& recordingId) const { return noteRuns_.count(recordingId) > 0; }

    // Emitted once per change, before the new value is in place.
    Signal<> willChange;
    // After a note run gave the recording back.
    Signal<const Uuid&> noteRunEnded;

private:
    Stages activeStages_;
    std::map<Uuid, NoteRun> noteRuns_;
    NoteRun lastRun_ = 0;
};

} // namespace nembit
