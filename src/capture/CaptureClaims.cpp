/*
 * Keys each claim by file name alone, so equal names in different folders count as one file.
 */
#include "capture/CaptureClaims.h"

namespace nembit {

bool CaptureClaims::claim(const std::filesystem::path& fileURL) {
    return claimed_.insert(fileURL.filename().string()).second;
}

bool CaptureClaims::isClaimed(const std::filesystem::path& fileURL) const {
    return claimed_.count(fileURL.filename().string()) > 0;
}

} // namespace nembit
