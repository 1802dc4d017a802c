#pragma once

#include <filesystem>
#include <string>

namespace nembit {

// The plain-text file through which a recovery key is saved and read back.
struct RecoveryKeyDocument {
    std::string text;

    // The whole file as UTF-8, invalid bytes replaced by U+FFFD. Never fails:
    // a file that cannot be read gives empty text.
    static RecoveryKeyDocument read(const std::filesystem::path& file);
};

} // namespace nembit
