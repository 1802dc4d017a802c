#pragma once

#include "library/AudioFileDescription.h"
#include "library/ArchiveCopyKind.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace nembit {

// The "Source and file" texts of the recording screen: size, format and the
// wording of the archive copy. None of the texts ends with a full stop.
class RecordingFileFacts {
public:
    struct Probe {
        AudioFileDescription::Contents contents = AudioFileDescription::Contents::missing();
        std::optional<std::int64_t> sizeBytes; // absent when the attributes can't be read

        friend bool operator==(const Probe&, const Probe&) = default;
    };

    static Probe probe(const std::filesystem::path& file);

    static std::string sizeText(std::int64_t bytes);
    // Absent contents: the probe has not finished yet.
    static std::string formatText(const std::optional<AudioFileDescription::Contents>& contents,
                                  const std::string& extension);
    static std::string archiveCopyText(ArchiveCopyKind kind,
                                       const std::optional<AudioFileDescription::Contents>& contents,
                                       const std::string& extension);
};

} // namespace nembit
