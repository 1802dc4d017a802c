#pragma once

#include "base/Date.h"
#include "base/Uuid.h"
#include "library/AudioRecordingSession.h"
#include "library/RetentionPeriod.h"

#include <filesystem>
#include <functional>
#include <set>
#include <vector>

namespace nembit {

// Which recordings' local audio is due for removal.
class RetentionPolicy {
public:
    using AudioPresent = std::function<bool(const std::filesystem::path&)>;

    // `importedAt` when it is later than `createdAt`, else `createdAt`.
    static Date referenceDate(const AudioRecordingSession& session);

    // The sessions, in the given order, whose reference date is strictly
    // before now minus the period, that have a transcript, do not wait in the
    // transcription queue and whose audio file is present.
    static std::vector<AudioRecordingSession> dueForRemoval(const std::vector<AudioRecordingSession>& sessions,
                                                            RetentionPeriod period, Date now,
                                                            const std::set<Uuid>& queued,
                                                            const AudioPresent& audioPresent = {});
};

} // namespace nembit
