#include "sync/account/SyncWording.h"

#include "library/AudioRecordingSession.h"
#include "outputs/LegacyArchiveCopy.h"

namespace nembit {

std::string SyncWording::archiveStatus(const AudioRecordingSession& recording, bool canArchiveRecording) {
    if (!recording.isSyncedToR2) return "Not archived";
    const std::string path = recording.r2RemotePath.value_or(std::string());
    const bool sealed = LegacyArchiveCopy::isSealedKey(path);
    if (path.starts_with("recordings/")) return sealed ? "Your own bucket, end-to-end encrypted" : "Your own R2 bucket";
    if (sealed) return "nembit archive, end-to-end encrypted";
    if (LegacyArchiveCopy::applies(recording))
        return canArchiveRecording
                   ? "nembit archive, encrypting on next sync"
                   : "nembit archive, stored before 26 November 2026 without encryption, so nembit can read it";
    return "Your own R2 bucket";
}

} // namespace nembit
