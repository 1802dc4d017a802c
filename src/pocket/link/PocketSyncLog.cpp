#include "pocket/link/PocketSyncLog.h"

#include "base/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace nembit {

void appendPocketSyncLog(const std::filesystem::path& reportsFolder, std::string_view text, Date now) {
    // One writer in the whole process, so lines from the link queue and the
    // transfer tasks never interleave.
    static std::mutex writer;
    std::lock_guard lock(writer);
    try {
        createPrivateFolders(reportsFolder);
    } catch (const std::exception&) {
    }
    const std::string line = "[" + iso8601::format(now) + "] " + std::string(text) + "\n";
    const auto path = reportsFolder / pocketSyncLogFileName;
    // Bounded: a full log moves aside whole, replacing the one before it.
    std::error_code ec;
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size >= pocketSyncLogLimit)
        std::filesystem::rename(path, reportsFolder / pocketSyncLogPreviousName, ec);
    // Appending only: the lines already there always survive.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

} // namespace nembit
