/*
 * Names recording files by local time and creates them for writing, telling a full disk apart from
 * other failures. create makes the folder, then tries names from the caller until a writer opens.
 */
#include "capture/RecordingFiles.h"

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Uuid.h"
#include "capture/WavFileWriter.h"

#include <cmath>
#include <ctime>

#include <sys/statvfs.h>

namespace nembit::RecordingFiles {

std::string localTimeStamp(Date date, const char* pattern) {
    // Rounds down rather than towards zero, so -0.5 becomes -1 and not 0.
    const auto seconds = static_cast<std::time_t>(std::floor(date.unixSeconds()));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64] = {};
    std::strftime(text, sizeof text, pattern, &local);
    return text;
}

std::string liveMicFileName(Date date) {
    // The eight random characters keep two recordings begun in the same second apart.
    return "Nembit_Live_" + localTimeStamp(date, "%Y%m%d_%H%M%S") + "_" + Uuid::random().toString().substr(0, 8) +
           ".wav";
}

std::string systemAudioFileName(Date date, int attempt) {
    std::string name = "nembit-" + localTimeStamp(date, "%Y%m%d-%H%M%S");
    // The first attempt has no suffix; the second ends in "-2".
    if (attempt > 1) name += "-" + std::to_string(attempt);
    return name + ".wav";
}

DiskFullError::DiskFullError() : Error(std::string(diskFullAtStart)) {}

namespace {

// Whether the disk that would hold `folder`, made or not, has no room left.
bool noRoomFor(std::filesystem::path folder) {
    std::error_code ec;
    // The folder may not exist yet, so this climbs to the nearest existing ancestor, which statvfs
    // can query.
    while (folder.has_parent_path() && folder.parent_path() != folder && !std::filesystem::exists(folder, ec))
        folder = folder.parent_path();
    struct statvfs info {};
    // A failed query counts as having room, so the original error is kept.
    return ::statvfs(folder.c_str(), &info) == 0 && info.f_bavail == 0;
}

} // namespace

std::unique_ptr<WavFileWriter> create(const std::filesystem::path& folder,
                                      const std::function<std::string(int attempt)>& nameForAttempt) {
    try {
        createPrivateFolders(folder);
    } catch (const Error&) {
        if (noRoomFor(folder)) throw DiskFullError();
        throw;
    }
    constexpr int kAttempts = 1000;
    for (int attempt = 1;; ++attempt) {
        const auto path = folder / nameForAttempt(attempt);
        try {
            return std::make_unique<WavFileWriter>(path);
        } catch (const CaseError<int>& e) {
            // Checked before the name test, so a full disk ends the loop at once.
            if (isDiskFull(folder, e.which())) throw DiskFullError();
            std::error_code ignored;
            // Only a file already at the path leads to another name; other errors, or the
            // thousandth failure, reach the caller.
            if (attempt >= kAttempts || !std::filesystem::exists(path, ignored)) throw;
        }
    }
}

} // namespace nembit::RecordingFiles
