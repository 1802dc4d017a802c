#include "outputs/LegacyArchiveCopy.h"

#include "library/AudioRecordingSession.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace nembit {

bool LegacyArchiveCopy::isSealedKey(std::string_view key) {
    constexpr std::string_view suffix = ".nsa";
    if (key.size() < suffix.size()) return false;
    // Only the ASCII letters of the ending matter to the comparison.
    return std::equal(suffix.begin(), suffix.end(), key.end() - suffix.size(),
                      [](char a, char b) { return a == char(std::tolower(static_cast<unsigned char>(b))); });
}

bool LegacyArchiveCopy::applies(const AudioRecordingSession& recording) {
    if (!recording.isSyncedToR2) return false;
    const std::string path = recording.r2RemotePath.value_or(std::string());
    return path.starts_with("users/") && !isSealedKey(path);
}

} // namespace nembit
