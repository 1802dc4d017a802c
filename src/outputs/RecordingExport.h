#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

struct AudioRecordingSession;

enum class ExportFormat { markdown, plainText, pdf, json, srt, webVTT };

// One recording written in one export format, named by ExportFileName.
struct RecordingExport {
    static const std::vector<ExportFormat>& formats();
    static std::string_view extension(ExportFormat format);
    static std::string_view label(ExportFormat format);
    // The file's bytes; throws Error with the sentence to show (an SRT
    // without speech, a time that is not a number, a PDF that could not be made).
    static std::string bytes(const AudioRecordingSession& recording, ExportFormat format);
    // ExportFileName's base name with the format's extension.
    static std::string fileName(const AudioRecordingSession& recording, ExportFormat format);
    // Writes the export atomically; throws Error and leaves any file there untouched.
    static void write(const AudioRecordingSession& recording, ExportFormat format, const std::filesystem::path& file);
    // Said when the recording went from the library while the user chose where to save it.
    static constexpr const char* kGone = "The recording is no longer in the library, so nothing was saved.";
    // Copies a recording's audio to `destination`, replacing what is there only
    // once the copy is whole. The recording's own file is only read: naming it
    // as the destination is refused. Throws Error with the reason (after a
    // "Could not save the audio: ").
    static void copyAudio(const std::filesystem::path& source, const std::filesystem::path& destination);
};

} // namespace nembit
