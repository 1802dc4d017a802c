#pragma once

#include <filesystem>
#include <string_view>

namespace nembit {

// A fresh empty file, 0600, named "<prefix><random>-XXXXXX<suffix>" by mkstemps,
// in `folder`, which is created 0700 when missing. For temporary copies of the
// user's audio and text. Throws nembit::Error when it cannot be made.
std::filesystem::path createPrivateTemporaryFile(const std::filesystem::path& folder, std::string_view prefix,
                                                 std::string_view suffix);

// Removes a file when it goes out of scope, on every path, ignoring failures.
class TemporaryFileRemover {
public:
    TemporaryFileRemover() = default;
    explicit TemporaryFileRemover(std::filesystem::path path) : path_(std::move(path)) {}
    ~TemporaryFileRemover() { removeNow(); }
    TemporaryFileRemover(const TemporaryFileRemover&) = delete;
    TemporaryFileRemover& operator=(const TemporaryFileRemover&) = delete;

    // Keeps the file: its new owner removes it.
    void release() { path_.clear(); }
    void removeNow() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        path_.clear();
    }

private:
    std::filesystem::path path_;
};

} // namespace nembit
