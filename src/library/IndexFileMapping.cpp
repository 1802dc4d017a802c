/*
 * Maps a regular, non-empty file read-only and keeps its descriptor beside the mapping, so the
 * same bytes can be reached in two ways. Views into the mapping go through its pages, which both
 * forms of release() can drop and a later access faults in again. read() instead turns a view's
 * address into a file offset and copies with pread(). The destructor ends the mapping and closes
 * the descriptor, so no view may outlive the last shared_ptr.
 */
#include "library/IndexFileMapping.h"

#include <algorithm>

#include <errno.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

namespace nembit {

std::shared_ptr<const IndexFileMapping> IndexFileMapping::map(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    void* address = MAP_FAILED;
    // mmap() refuses a length of zero, so an empty file keeps MAP_FAILED and leaves by the same
    // exit as a failed fstat().
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        address = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    // Kept open for read(): the file is replaced only by a rename, so it stays the mapped one.
    return std::shared_ptr<const IndexFileMapping>(new IndexFileMapping(fd, address, static_cast<std::size_t>(info.st_size)));
}

IndexFileMapping::~IndexFileMapping() {
    ::munmap(address_, size_);
    ::close(fd_);
}

void IndexFileMapping::release() const { ::madvise(address_, size_, MADV_DONTNEED); }

namespace {
std::uintptr_t pageSize() {
    static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    return size;
}
} // namespace

void IndexFileMapping::release(std::string_view part) const {
    const auto page = pageSize();
    // Only pages of this mapping: the stretch may lie elsewhere, or only partly here.
    const auto first = reinterpret_cast<std::uintptr_t>(address_);
    const auto from = std::max(reinterpret_cast<std::uintptr_t>(part.data()), first);
    const auto to = std::min(reinterpret_cast<std::uintptr_t>(part.data()) + part.size(), first + size_);
    if (to <= from) return;
    // Rounded inwards, so bytes sharing a page with the part stay resident. With 4096-byte pages,
    // offsets 100 to 9000 drop only 4096 to 8192, and offsets 100 to 4000 drop nothing.
    const auto begin = (from + page - 1) & ~(page - 1);
    const auto end = to & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

bool IndexFileMapping::read(std::string_view part, std::string& into) const {
    if (part.empty()) {
        into.clear();
        return true;
    }
    const auto first = reinterpret_cast<std::uintptr_t>(address_);
    const auto from = reinterpret_cast<std::uintptr_t>(part.data());
    // Compares with the bytes remaining rather than adding to `from`, so a huge size cannot wrap
    // round and pass.
    if (from < first || from - first > size_ || part.size() > size_ - (from - first)) {
        into.clear();
        return false;
    }
    // Grown only: a buffer read into again is not cleared first.
    if (into.size() < part.size()) into.resize(part.size());
    std::size_t done = 0;
    while (done < part.size()) {
        const ssize_t got = ::pread(fd_, into.data() + done, part.size() - done, static_cast<off_t>(from - first + done));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file ended before the part did, which counts as failure; a short read
        // just continues from `done`.
        if (got <= 0) {
            into.clear();
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    into.resize(part.size());
    return true;
}

std::size_t IndexFileMapping::room(const char* at) const {
    const auto page = pageSize();
    // Rounded up to the page end: with 4096-byte pages and a size of 5000, offset 5000 still has
    // 3192 bytes.
    const auto end = (reinterpret_cast<std::uintptr_t>(address_) + size_ + page - 1) & ~(page - 1);
    return static_cast<std::size_t>(end - reinterpret_cast<std::uintptr_t>(at));
}

} // namespace nembit
