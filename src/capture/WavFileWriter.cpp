/*
 * Streams float samples into a 16-bit PCM file through one file descriptor. The constructor writes
 * a header that states no data, write() converts and appends block by block while counting frames,
 * and close() goes back to put the final size in the header. All of them share the descriptor's
 * file position: writing the header leaves it just past byte 44, where the samples start.
 */
#include "capture/WavFileWriter.h"

#include "base/Error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace nembit {

namespace {
// The RIFF size leaves out the first 8 bytes of the file, so the header adds 44 - 8 = 36 to the
// data size in both the limit below and writeHeader().
constexpr std::size_t kHeaderBytes = 44;
// The largest data size a RIFF header can state.
constexpr std::uint64_t kMaxDataBytes = std::numeric_limits<std::uint32_t>::max() - (kHeaderBytes - 8);

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Scales by 32767 on both sides, so 1.0 gives 32767, -1.0 gives -32767 and -32768 is not produced
// by any clipped value.
std::int16_t toPcm16(float sample) {
    const float clipped = std::clamp(sample, -1.0f, 1.0f);
    return static_cast<std::int16_t>(std::lrintf(clipped * 32767.0f));
}
} // namespace

WavFileWriter::WavFileWriter(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        const int err = errno;
        throw CaseError<int>(err, std::strerror(err));
    }
    if (!writeHeader(0)) {
        const std::string why = lastError_;
        ::close(fd_);
        fd_ = -1;
        std::error_code ignored;
        // O_EXCL means this object created the file, so it may remove it; left behind, it would
        // make a second attempt at the same path fail.
        std::filesystem::remove(path_, ignored);
        throw CaseError<int>(lastErrorNumber_, why);
    }
}

WavFileWriter::~WavFileWriter() { close(); }

void WavFileWriter::failWith(int err) {
    lastErrorNumber_ = err;
    lastError_ = std::strerror(err);
}

bool WavFileWriter::writeHeader(std::uint32_t dataBytes) {
    std::array<std::uint8_t, kHeaderBytes> h{};
    std::memcpy(h.data(), "RIFF", 4);
    put32(h.data() + 4, 36 + dataBytes);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(h.data() + 16, 16);           // fmt chunk size
    put16(h.data() + 20, 1);            // linear PCM
    put16(h.data() + 22, 1);            // channels
    put32(h.data() + 24, kSampleRate);  // sample rate
    put32(h.data() + 28, kSampleRate * 2); // byte rate
    put16(h.data() + 32, 2);            // block align
    put16(h.data() + 34, 16);           // bits per sample
    std::memcpy(h.data() + 36, "data", 4);
    put32(h.data() + 40, dataBytes);
    if (::lseek(fd_, 0, SEEK_SET) < 0) {
        failWith(errno);
        return false;
    }
    return writeAll(h.data(), h.size());
}

bool WavFileWriter::writeAll(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            failWith(errno);
            return false;
        }
        // A write may take only part of the data, so the rest is offered again.
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WavFileWriter::write(std::span<const float> samples) {
    if (fd_ < 0) {
        lastError_ = "The file is closed.";
        lastErrorNumber_ = EBADF;
        return false;
    }
    // Checked for the whole call up front, so a span that is too long adds nothing.
    if ((frames_ + samples.size()) * 2 > kMaxDataBytes) {
        failWith(EFBIG);
        return false;
    }
    std::array<std::uint8_t, 4096> scratch;
    const std::uint64_t before = frames_;
    while (!samples.empty()) {
        // The 4096 bytes hold 2048 samples: 5000 samples go out as 2048, 2048 and 904.
        const std::size_t n = std::min(samples.size(), scratch.size() / 2);
        for (std::size_t i = 0; i < n; ++i) put16(scratch.data() + 2 * i, static_cast<std::uint16_t>(toPcm16(samples[i])));
        if (!writeAll(scratch.data(), n * 2)) {
            // Keep the data chunk whole: cut back to the last complete write.
            if (::ftruncate(fd_, static_cast<off_t>(kHeaderBytes + before * 2)) == 0)
                ::lseek(fd_, 0, SEEK_END);
            frames_ = before;
            return false;
        }
        frames_ += n;
        samples = samples.subspan(n);
    }
    return true;
}

bool WavFileWriter::close() {
    if (fd_ < 0) return true;
    // The cast cannot cut the size, since write() keeps it within kMaxDataBytes.
    bool ok = writeHeader(static_cast<std::uint32_t>(frames_ * 2));
    // EINVAL means the file does not support syncing, which does not count as a failure.
    if (ok && ::fsync(fd_) != 0 && errno != EINVAL) {
        failWith(errno);
        ok = false;
    }
    if (::close(fd_) != 0 && ok) {
        failWith(errno);
        ok = false;
    }
    // Cleared even after a failure, so a later close() or the destructor does nothing.
    fd_ = -1;
    return ok;
}

} // namespace nembit
