#pragma once

#include "base/Signal.h"
#include "base/Uuid.h"

#include <map>
#include <optional>
#include <string>

namespace nembit {

// The one short line per recording that says what is being done to it now
// ("Writing the notes…"). Main thread only; never saved, so a relaunch starts
// empty and whoever resumes work writes its line again.
class ProcessingTracker {
public:
    using Stages = std::map<Uuid, std::string>;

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

    // Emitted once per change, before the new value is in place.
    Signal<> willChange;

private:
    Stages activeStages_;
};

} // namespace nembit
