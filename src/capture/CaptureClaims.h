#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace nembit {

// The audio files already turned into recordings, by file name. The stop
// action and the source's own completion both ask to finish the same file;
// only the first claim wins.
class CaptureClaims {
public:
    // True when the file's name was not claimed before.
    bool claim(const std::filesystem::path& fileURL);
    bool isClaimed(const std::filesystem::path& fileURL) const;
    const std::set<std::string>& claimed() const { return claimed_; }

    friend bool operator==(const CaptureClaims&, const CaptureClaims&) = default;

private:
    std::set<std::string> claimed_;
};

} // namespace nembit
