/*
 * Describes one audio file on a volume as a plain value that can be copied and compared.
 */
#pragma once

#include "base/Date.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace nembit {

// An audio file found on a mounted volume.
struct USBVolumeAudioFile {
    std::string id; // the path
    std::filesystem::path url;
    std::string volumeName;
    std::string fileName;
    std::int64_t sizeBytes = 0;
    std::optional<Date> modifiedAt;

    USBVolumeAudioFile() = default;
    // Members initialise in declaration order: id copies the path before url takes it by move, and
    // fileName then reads the finished url member.
    USBVolumeAudioFile(std::filesystem::path file, std::string volume, std::int64_t size, std::optional<Date> modified)
        : id(file.string()), url(std::move(file)), volumeName(std::move(volume)), fileName(url.filename().string()),
          sizeBytes(size), modifiedAt(modified) {}

    friend bool operator==(const USBVolumeAudioFile&, const USBVolumeAudioFile&) = default;
};

} // namespace nembit
