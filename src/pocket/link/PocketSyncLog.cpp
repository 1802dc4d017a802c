#include "pocket/link/PocketSyncLog.h"

#include "base/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace nembit {

std::string pocketSyncLogText(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    auto escape = [&](std::string& out, unsigned char byte) {
        out += "\\x";
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0xF]);
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) { // U+0080 to U+009F, the second set of controls
            escape(out, byte);
            escape(out, next);
            ++i;
        } else if (byte < 0x20 || byte == 0x7F) {
            escape(out, byte);
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void appendPocketSyncLog(const std::filesystem::path& reportsFolder, std::string_view text, Date now) {
    // One writer in the whole process, so lines from the link queue and the
    // transfer tasks never interleave.
    static std::mutex writer;
    std::lock_guard lock(writer);
    try {
        createPrivateFolders(reportsFolder);
    } catch (const std::exception&) {
    }
    const std::string line = "[" + iso8601::format(now) + "] " + pocketSyncLogText(text) + "\n";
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
