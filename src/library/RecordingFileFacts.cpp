/*
 * Reads a recording file's kind and size, and words them for display. The probe's contents feed
 * the format and archive texts, which also accept absent contents; its size may be absent and must
 * be checked before it goes to sizeText.
 */
#include "library/RecordingFileFacts.h"

#include "base/FixedText.h"

namespace nembit {

RecordingFileFacts::Probe RecordingFileFacts::probe(const std::filesystem::path& file) {
    Probe result;
    result.contents = AudioFileDescription::probe(file);
    std::error_code ec;
    // The error_code overload reports failure without throwing, so an unreadable size leaves
    // sizeBytes empty and keeps the contents already probed.
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec) result.sizeBytes = static_cast<std::int64_t>(size);
    return result;
}

// The unit is picked from the exact byte count before rounding: 1023 stays in bytes, 1024 becomes
// KB, and 1572864 gives "1.5 MB".
std::string RecordingFileFacts::sizeText(std::int64_t bytes) {
    constexpr std::int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
    const auto value = static_cast<double>(bytes);
    if (bytes < kKB) return std::to_string(bytes) + " bytes";
    if (bytes < kMB) return formatFixed(value / double(kKB), 0) + " KB";
    if (bytes < kGB) return formatFixed(value / double(kMB), 1) + " MB";
    return formatFixed(value / double(kGB), 2) + " GB";
}

std::string RecordingFileFacts::formatText(const std::optional<AudioFileDescription::Contents>& contents,
                                           const std::string& extension) {
    if (!contents) return "Reading the file…";
    switch (contents->kind()) {
    // The dereference relies on contents of kind audio carrying facts.
    case AudioFileDescription::Contents::Kind::audio: return AudioFileDescription::formatLine(*contents->facts());
    case AudioFileDescription::Contents::Kind::missing: return "Not found on this device";
    case AudioFileDescription::Contents::Kind::notAudio: {
        const std::string ext = AudioFileDescription::lowercaseExtension(extension);
        return "Not an audio file (" + (ext.empty() ? std::string("no file extension") : "." + ext) + ")";
    }
    }
    // Reached only by a kind outside the cases above; with no default, compiler switch warnings
    // can point out a newly added kind.
    return {};
}

std::string RecordingFileFacts::archiveCopyText(ArchiveCopyKind kind,
                                                const std::optional<AudioFileDescription::Contents>& contents,
                                                const std::string& extension) {
    switch (kind) {
    case ArchiveCopyKind::compressed: return "A compressed copy (.m4a) backed up to your archive";
    case ArchiveCopyKind::asRecorded:
        // Without contents the copy's format can't be named yet, so the wording leaves it out.
        if (!contents) return "Backed up to your archive";
        return AudioFileDescription::label(*contents, extension).title + " backed up to your archive";
    case ArchiveCopyKind::uncompressedFallback: {
        const std::string ext = AudioFileDescription::lowercaseExtension(extension);
        return "The recording" + (ext.empty() ? std::string() : " (." + ext + ")") +
               " would not compress, so it was backed up to your archive as it is, which takes more of your storage";
    }
    }
    return {};
}

} // namespace nembit
