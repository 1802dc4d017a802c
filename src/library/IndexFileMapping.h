#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace nembit {

// A read-only mapping of a file the store wrote, so the bytes of records that
// did not change can be written again without the process holding them: the
// kernel pages them in from its cache when a save reads them, and they count
// against the app only while they are read. The file is only ever replaced by
// an atomic rename, so a mapped version never changes under the mapping.
class IndexFileMapping {
public:
    // Nothing when the file cannot be opened or mapped, or is empty.
    static std::shared_ptr<const IndexFileMapping> map(const std::filesystem::path& file);

    IndexFileMapping(const IndexFileMapping&) = delete;
    IndexFileMapping& operator=(const IndexFileMapping&) = delete;
    ~IndexFileMapping();

    std::string_view bytes() const { return {static_cast<const char*>(address_), size_}; }
    // Gives the pages read so far back to the kernel's cache.
    void release() const;
    // The same for the whole pages inside `part` that are pages of bytes(); any
    // other bytes of it are left alone.
    void release(std::string_view part) const;
    // How many bytes from `at`, inside bytes(), may be read: up to the end of
    // the last page, which the kernel fills with zeros past the file's end.
    std::size_t room(const char* at) const;
    // The bytes of `part`, which lies inside bytes(), read from the file into
    // `into` rather than through the mapping: a read of pages the kernel holds
    // waits for no other thread's fault on them, nor for the process's map.
    // False, with `into` cleared, when a `part` of any bytes is not inside or the read fails.
    bool read(std::string_view part, std::string& into) const;

private:
    IndexFileMapping(int fd, void* address, std::size_t size) : fd_(fd), address_(address), size_(size) {}

    int fd_;
    void* address_;
    std::size_t size_;
};

} // namespace nembit
