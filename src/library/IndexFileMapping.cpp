#include "library/IndexFileMapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nembit {

std::shared_ptr<const IndexFileMapping> IndexFileMapping::map(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    void* address = MAP_FAILED;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        address = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (address == MAP_FAILED) return nullptr;
    return std::shared_ptr<const IndexFileMapping>(new IndexFileMapping(address, static_cast<std::size_t>(info.st_size)));
}

IndexFileMapping::~IndexFileMapping() { ::munmap(address_, size_); }

void IndexFileMapping::release() const { ::madvise(address_, size_, MADV_DONTNEED); }

} // namespace nembit
