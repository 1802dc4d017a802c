/*
 * Copies one recording from the card into a file and judges afterwards whether the copy is whole.
 * A size reply sets the expected byte count or refuses the transfer, audio notifications are
 * appended to the open file, and the end-of-transfer reply finishes it; verdict() then compares
 * the counts. One mutex guards the changing state, and once finished_ is set no more audio is
 * taken. Progress callbacks run after the mutex is released.
 */
#include "pocket/link/PocketDownload.h"

#include "pocket/link/PocketProtocol.h"
#include "pocket/link/PocketTransferError.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace nembit {

namespace {
// Asks about the parent folder and returns the space available to an ordinary process. On an error
// the result is none, and the free-space check is then skipped.
std::optional<std::uint64_t> filesystemFreeSpace(const std::filesystem::path& file) {
    std::error_code ec;
    const auto info = std::filesystem::space(file.parent_path(), ec);
    if (ec) return std::nullopt;
    return info.available;
}
} // namespace

// An empty freeSpace is replaced by the real disk query, while an empty progress is kept and
// tested before each call. Mode 0600 applies only when open creates the file; an existing one
// keeps its permissions.
PocketDownload::PocketDownload(PocketFile file, std::filesystem::path url, Date now, Progress progress,
                               FreeSpace freeSpace)
    : file_(std::move(file)), url_(std::move(url)), progress_(std::move(progress)),
      freeSpace_(freeSpace ? std::move(freeSpace) : FreeSpace(filesystemFreeSpace)), lastDataAt_(now) {
    // The file is usually the private one the caller just made; it is emptied
    // in place, and a link planted at the path is never followed.
    fd_ = ::open(url_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) throw PocketTransferError::plain(PocketTransferError::Case::cannotWriteFile);
}

PocketDownload::~PocketDownload() { close(); }

// Can be called repeatedly, since fd_ becomes -1; the destructor relies on this after an explicit
// close. Audio arriving later is neither written nor counted.
void PocketDownload::close() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::optional<double> PocketDownload::progressLocked() const {
    if (!expected_) return std::nullopt;
    if (*expected_ < 1) return 0.0;
    // Capped so that 1.0 is left for the card's end of transfer: 250 of 1000 bytes gives 0.25, and
    // 1000 of 1000 gives 0.99. The test above avoids dividing by a size of zero.
    return std::min(0.99, static_cast<double>(received_) / static_cast<double>(*expected_));
}

void PocketDownload::appendLocked(std::string_view bytes, Date at, std::optional<double>& progressOut) {
    lastDataAt_ = at;
    if (fd_ >= 0 && !writeFailure_) {
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        // One write may take only part of the bytes, so the loop continues from where it stopped
        // and retries after a signal. The counters move only when the whole notification is in the
        // file.
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                writeFailure_ = std::strerror(n < 0 ? errno : ENOSPC);
                // A failed write ends the download at once: nothing after it could make a whole copy.
                finished_ = true;
                return;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        received_ += static_cast<std::int64_t>(bytes.size());
        written_ += static_cast<std::int64_t>(bytes.size());
    }
    progressOut = progressLocked();
}

void PocketDownload::acceptAudio(std::string_view bytes, Date at) {
    std::optional<double> progress;
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        // Silent audio encodes to identical frames, so a repeat is only taken
        // for the card's closing one once the stated size has been written.
        const bool wholeCopyWritten = expected_ && written_ >= *expected_;
        // Example with 1000 bytes expected: after 400, 400 and 200, a second identical 200 is
        // dropped, because the size is reached and 200 is below the largest, 400. Written stays
        // 1000 while received becomes 1200. Any other extra data is appended and shows up as an
        // overrun.
        const bool repeat = wholeCopyWritten && previousNotification_ &&
                            previousNotification_->size() < largestNotification_ && *previousNotification_ == bytes;
        largestNotification_ = std::max(largestNotification_, bytes.size());
        // Stored only after the comparison above; stored earlier, each notification would match
        // itself.
        previousNotification_ = std::string(bytes);
        if (repeat) {
            lastDataAt_ = at;
            received_ += static_cast<std::int64_t>(bytes.size());
            ++duplicatesDropped_;
            progress = progressLocked();
        } else {
            appendLocked(bytes, at, progress);
        }
    }
    // Called without the lock, because a callback that reads received() or another getter would
    // otherwise block on the same mutex.
    if (progress && progress_) progress_(*progress);
}

bool PocketDownload::acceptReplyLine(const std::string& line, Date at) {
    bool ends = false;
    {
        std::lock_guard lock(mutex_);
        // Recorded before parsing, so unknown lines and lines after the end are kept too, and they
        // also refresh lastDataAt_.
        replyLines_.push_back(line);
        lastDataAt_ = at;
        const auto reply = PocketProtocol::Reply::parse(line);
        if (!reply) return false;
        if (reply->kind == PocketProtocol::Reply::Kind::downloadSize && !finished_) {
            expected_ = reply->number;
            // A disagreement with the recording's length is only noted; it does not stop the
            // transfer.
            disagreement_ = PocketProtocol::sizeDisagreement(reply->number, file_.seconds);
            // Runs while the mutex is held, so a supplied FreeSpace function must not call back
            // into this object.
            const auto free = freeSpace_(url_);
            if (reply->number > maximumBytes) {
                refusal_ = "The card announced a recording of " + std::to_string(reply->number) +
                           " bytes, more than nembit takes in one transfer, so nothing was copied. The recording is "
                           "still on the card.";
            } else if (free && reply->number > 0 && static_cast<std::uint64_t>(reply->number) > *free) {
                refusal_ = "The card announced a recording of " + std::to_string(reply->number) +
                           " bytes, more than the free space on this computer, so nothing was copied. The recording "
                           "is still on the card.";
            }
            if (refusal_) {
                finished_ = true;
                return true;
            }
            return false;
        }
        if (reply->kind != PocketProtocol::Reply::Kind::transferFinished) return false;
        finished_ = true;
        ends = true;
    }
    // Reports that the card ended the transfer, not that the copy is whole; verdict() decides
    // that.
    if (progress_) progress_(1.0);
    return ends;
}

// acceptAudio returns nothing, so this is how its caller learns that a failed write ended the
// download.
bool PocketDownload::failedToWrite() const {
    std::lock_guard lock(mutex_);
    return writeFailure_.has_value();
}

// The order matters: complete is judged by written_, so a dropped repeat does not spoil it, and
// the rest by received_. With 1000 expected, 1200 written is overran and 700 is truncated.
// Refusals and write failures have no kind of their own and are read through refusal() and
// writeFailure().
PocketDownload::Verdict PocketDownload::verdict() const {
    std::lock_guard lock(mutex_);
    using K = Verdict::Kind;
    if (received_ < 1) return {K::nothingArrived};
    if (!expected_ || *expected_ < 1) return {K::endedWithoutSize, received_};
    if (written_ == *expected_) return {K::complete, written_, *expected_};
    if (*expected_ < received_) return {K::overran, received_, *expected_};
    return {K::truncated, received_, *expected_};
}

// Each getter locks for itself and returns a copy, so two calls during a transfer may describe
// different moments.
std::int64_t PocketDownload::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}
std::int64_t PocketDownload::written() const {
    std::lock_guard lock(mutex_);
    return written_;
}
int PocketDownload::duplicatesDropped() const {
    std::lock_guard lock(mutex_);
    return duplicatesDropped_;
}
std::optional<std::int64_t> PocketDownload::expected() const {
    std::lock_guard lock(mutex_);
    return expected_;
}
bool PocketDownload::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}
Date PocketDownload::lastDataAt() const {
    std::lock_guard lock(mutex_);
    return lastDataAt_;
}
std::optional<std::string> PocketDownload::writeFailure() const {
    std::lock_guard lock(mutex_);
    return writeFailure_;
}
std::optional<std::string> PocketDownload::refusal() const {
    std::lock_guard lock(mutex_);
    return refusal_;
}
std::optional<std::string> PocketDownload::disagreement() const {
    std::lock_guard lock(mutex_);
    return disagreement_;
}
std::vector<std::string> PocketDownload::replyLines() const {
    std::lock_guard lock(mutex_);
    return replyLines_;
}

} // namespace nembit
