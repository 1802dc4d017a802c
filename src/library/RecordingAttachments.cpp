/*
 * Turns the photo names stored with a recording into paths inside one folder, and makes names for
 * new photos. Both lookups go through the same name check, so a path is built only from an
 * accepted last component.
 */
#include "library/RecordingAttachments.h"

#include "base/AppPaths.h"
#include "base/Uuid.h"
#include "library/AudioRecordingSession.h"

#include <cmath>

namespace nembit {

namespace {

// The part after the last "/", trailing slashes ignored; "/" for a name of
// slashes only.
std::string lastPathComponent(const std::string& name) {
    // For "a/b//", end is 2 and slash is 1, so the result is "b".
    const auto end = name.find_last_not_of('/');
    if (end == std::string::npos) return name.empty() ? "" : "/";
    const auto slash = name.find_last_of('/', end);
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return name.substr(start, end + 1 - start);
}

std::optional<std::string> usableComponent(const std::string& name) {
    const std::string component = lastPathComponent(name);
    // Joining "/" to a path would replace the folder with the root, since an absolute right side
    // wins.
    if (component.empty() || component == "." || component == ".." || component == "/") return std::nullopt;
    return component;
}

} // namespace

std::filesystem::path RecordingAttachments::directory(const AppPaths& paths) { return paths.attachments(); }

std::optional<std::filesystem::path> RecordingAttachments::fileURL(const std::string& fileName, const AppPaths& paths) {
    const auto component = usableComponent(fileName);
    if (!component) return std::nullopt;
    return directory(paths) / *component;
}

std::string RecordingAttachments::newFileName(Date date) {
    const auto seconds = static_cast<long long>(std::trunc(date.unixSeconds()));
    // Photos added in the same second differ only in the six UUID characters.
    return "att_" + std::to_string(seconds) + "_" + Uuid::random().toString().substr(0, 6) + ".jpg";
}

std::vector<std::filesystem::path> RecordingAttachments::fileURLs(const AudioRecordingSession& session,
                                                                  const AppPaths& paths) {
    std::vector<std::filesystem::path> urls;
    if (!session.attachmentFileNames) return urls;
    // Skipped names leave no gap, so positions here may not match those in attachmentFileNames.
    for (const auto& name : *session.attachmentFileNames)
        if (auto url = fileURL(name, paths)) urls.push_back(std::move(*url));
    return urls;
}

} // namespace nembit
