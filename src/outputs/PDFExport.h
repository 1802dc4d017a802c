#pragma once

#include <string>
#include <vector>

namespace nembit {

struct AudioRecordingSession;
struct PdfParagraph;

// A recording's notes as an A4 PDF: the lines of the Markdown export, each
// styled by its kind (title, heading, bullet, text, footer, rule) and flowed
// over as many pages as it needs.
struct PDFExport {
    static std::vector<PdfParagraph> paragraphs(const AudioRecordingSession& recording);
    // The PDF bytes; empty when the PDF writer cannot be created.
    static std::string data(const AudioRecordingSession& recording);
};

} // namespace nembit
