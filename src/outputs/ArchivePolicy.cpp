#include "outputs/ArchivePolicy.h"

#include "library/AudioRecordingSession.h"

#include <filesystem>
#include <system_error>

namespace nembit {

bool ArchivePolicy::canArchiveRecording(bool canArchive, bool hasLibraryKey, const AudioRecordingSession& recording) {
    if (!canArchive || !hasLibraryKey || recording.localAudioURL.empty()) return false;
    std::error_code ec;
    return std::filesystem::exists(recording.localAudioURL, ec);
}

} // namespace nembit
