/*
 * Turns a recording into the bytes, name and file of one export format, and copies its audio out.
 * The format picks the renderer in bytes(), the suffix in extension() and the menu text in
 * label(), so a new format needs an entry in each of these and in formats(). Failures reach the
 * caller as exceptions with a sentence to show.
 */
#include "outputs/RecordingExport.h"

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Json.h"
#include "library/AudioRecordingSession.h"
#include "outputs/ExportFileName.h"
#include "outputs/JSONExport.h"
#include "outputs/MarkdownExport.h"
#include "outputs/PDFExport.h"
#include "outputs/PlainTextExport.h"
#include "outputs/SubtitleExport.h"

namespace nembit {

// Built once on first use and shared, so the returned reference stays valid for later calls.
const std::vector<ExportFormat>& RecordingExport::formats() {
    static const std::vector<ExportFormat> all{ExportFormat::markdown, ExportFormat::plainText, ExportFormat::pdf,
                                               ExportFormat::json,     ExportFormat::srt,       ExportFormat::webVTT};
    return all;
}

std::string_view RecordingExport::extension(ExportFormat format) {
    switch (format) {
        case ExportFormat::markdown: return "md";
        case ExportFormat::plainText: return "txt";
        case ExportFormat::pdf: return "pdf";
        case ExportFormat::json: return "json";
        case ExportFormat::srt: return "srt";
        case ExportFormat::webVTT: return "vtt";
    }
    return "txt";
}

std::string_view RecordingExport::label(ExportFormat format) {
    switch (format) {
        case ExportFormat::markdown: return "Markdown";
        case ExportFormat::plainText: return "Plain text";
        case ExportFormat::pdf: return "PDF";
        case ExportFormat::json: return "JSON";
        case ExportFormat::srt: return "SRT subtitles";
        case ExportFormat::webVTT: return "WebVTT subtitles";
    }
    return "";
}

std::string RecordingExport::bytes(const AudioRecordingSession& recording, ExportFormat format) {
    switch (format) {
        case ExportFormat::markdown: return MarkdownExport::render(recording);
        case ExportFormat::plainText: return PlainTextExport::render(recording);
        case ExportFormat::json: return JSONExport::encode(JSONExport::Document(recording));
        case ExportFormat::srt: return SRTExport::render(recording);
        case ExportFormat::webVTT: return WebVTTExport::render(recording);
        // PDF is handled after the switch because its renderer reports failure with empty data,
        // which has to become an exception.
        case ExportFormat::pdf: break;
    }
    std::string pdf = PDFExport::data(recording);
    if (pdf.empty()) throw Error("The PDF could not be made.");
    return pdf;
}

std::string RecordingExport::fileName(const AudioRecordingSession& recording, ExportFormat format) {
    return ExportFileName::withExtension(recording, extension(format));
}

void RecordingExport::write(const AudioRecordingSession& recording, ExportFormat format,
                            const std::filesystem::path& file) {
    // The bytes are complete before the file is touched, so a renderer that throws leaves an
    // existing file as it was.
    writeFileAtomically(file, bytes(recording, format));
}

void RecordingExport::copyAudio(const std::filesystem::path& source, const std::filesystem::path& destination) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) throw Error("The recording's audio file is not there any more.");
    // equivalent() compares the files themselves and not the spelling of their paths, so a link to
    // the recording's own audio is refused too. It needs both files to be there, hence the
    // exists() check before it.
    if (fs::exists(destination, ec) && fs::equivalent(source, destination, ec))
        throw Error("That is the recording's own audio file. Choose another name or folder.");
    // Copied beside the destination first, so a failed copy leaves whatever was there.
    try {
        copyFileAtomically(source, destination);
    } catch (const SaveError& e) {
        // Rethrown as a plain Error holding the reason alone, since the caller puts its own
        // opening words before it.
        throw Error(e.reason() + ".");
    }
}

} // namespace nembit
