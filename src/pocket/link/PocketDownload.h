#pragma once

#include "base/Date.h"
#include "pocket/link/PocketFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

// One recording being copied off the card into a file. The link's queue feeds
// it; the download task reads it once it has ended. Every field is guarded.
class PocketDownload {
public:
    struct Verdict {
        enum class Kind { nothingArrived, endedWithoutSize, complete, overran, truncated };
        Kind kind;
        std::int64_t received = 0; // written, for complete
        std::int64_t expected = 0;
        friend bool operator==(const Verdict&, const Verdict&) = default;
    };
    using Progress = std::function<void(double)>;
    // The bytes free where the file goes; none when unknown.
    using FreeSpace = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

    // Largest recording accepted in one transfer.
    static constexpr std::int64_t maximumBytes = std::int64_t{2} << 30;

    // Creates `url` private, or empties the regular file already there (never
    // following a link); throws PocketTransferError cannotWriteFile when it
    // cannot be opened.
    PocketDownload(PocketFile file, std::filesystem::path url, Date now, Progress progress = {},
                   FreeSpace freeSpace = {});
    ~PocketDownload();
    PocketDownload(const PocketDownload&) = delete;
    PocketDownload& operator=(const PocketDownload&) = delete;

    void acceptAudio(std::string_view bytes, Date at);
    // True when the line ends the download: the card's end of transfer, or a
    // stated size that cannot be taken.
    bool acceptReplyLine(const std::string& line, Date at);
    // True when a failed write ended the download.
    bool failedToWrite() const;

    Verdict verdict() const;
    void close();

    const PocketFile& file() const { return file_; }
    const std::filesystem::path& url() const { return url_; }
    std::int64_t received() const;
    std::int64_t written() const;
    int duplicatesDropped() const;
    std::optional<std::int64_t> expected() const;
    bool finished() const;
    Date lastDataAt() const;
    std::optional<std::string> writeFailure() const;
    // Why a stated size was refused before any byte was written.
    std::optional<std::string> refusal() const;
    std::optional<std::string> disagreement() const;
    std::vector<std::string> replyLines() const;

private:
    void appendLocked(std::string_view bytes, Date at, std::optional<double>& progressOut);
    std::optional<double> progressLocked() const;

    const PocketFile file_;
    const std::filesystem::path url_;
    Progress progress_;
    FreeSpace freeSpace_;
    mutable std::mutex mutex_;
    int fd_ = -1;
    std::int64_t received_ = 0;
    std::int64_t written_ = 0;
    int duplicatesDropped_ = 0;
    std::size_t largestNotification_ = 0;
    std::optional<std::string> previousNotification_;
    std::optional<std::int64_t> expected_;
    bool finished_ = false;
    Date lastDataAt_;
    std::optional<std::string> disagreement_;
    std::optional<std::string> writeFailure_;
    std::optional<std::string> refusal_;
    std::vector<std::string> replyLines_;
};

} // namespace nembit
