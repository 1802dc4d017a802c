#pragma once

// The scratch folder of one bench run, and folders made elsewhere that go with it: each is removed
// with everything in it when the run ends, however many benchmarks used it.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace nembit::bench {

// Removes a folder when it goes, which for a static is when the process ends normally, after
// every static made after it (a file made inside it, say) is gone.
class RemovedAtExit {
public:
    explicit RemovedAtExit(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~RemovedAtExit() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    RemovedAtExit(const RemovedAtExit&) = delete;
    RemovedAtExit& operator=(const RemovedAtExit&) = delete;
    const std::filesystem::path& path() const { return folder_; }

private:
    std::filesystem::path folder_;
};

// A fresh private folder under the temporary directory, made on first use.
inline const std::filesystem::path& workFolder() {
    static const RemovedAtExit folder([] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "nembit-bench-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        return std::filesystem::path(tmpl);
    }());
    return folder.path();
}

} // namespace nembit::bench
