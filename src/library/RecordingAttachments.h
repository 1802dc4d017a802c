#pragma once

#include "base/Date.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

class AppPaths;
struct AudioRecordingSession;

// Where the photos attached to recordings live: one shared folder,
// Documents/Attachments, beside Recordings. Stored names come from the index
// or from sync, so only their last path component is ever used: a name can't
// reach outside the folder or name the folder itself.
class RecordingAttachments {
public:
    // The folder; not created here.
    static std::filesystem::path directory(const AppPaths& paths);
    // The file of a stored name; nothing when its last component is empty,
    // ".", ".." or "/".
    static std::optional<std::filesystem::path> fileURL(const std::string& fileName, const AppPaths& paths);
    // "att_<seconds since 1970>_<six characters of a new UUID>.jpg" for a photo added at `date`.
    static std::string newFileName(Date date);
    // The session's photos in the order they were added; unusable names are left out.
    static std::vector<std::filesystem::path> fileURLs(const AudioRecordingSession& session, const AppPaths& paths);
};

} // namespace nembit
