#include "outputs/PDFExport.h"

#include "outputs/NotesDocument.h"
#include "platform/pdf/PdfTextWriter.h"

namespace nembit {

std::vector<PdfParagraph> PDFExport::paragraphs(const AudioRecordingSession& recording) {
    const NotesDocument document = NotesDocument::make(recording);
    std::vector<PdfParagraph> out;
    out.reserve(document.lines.size());
    for (const NotesDocument::Line& line : document.lines) {
        PdfParagraph p;
        switch (line.kind) {
            case NotesDocument::Kind::title:
                p.fontSize = 22;
                p.weight = PdfParagraph::Weight::bold;
                p.spacingAfter = 10;
                break;
            case NotesDocument::Kind::heading:
                p.fontSize = 15;
                p.weight = PdfParagraph::Weight::semibold;
                p.spacingBefore = 12;
                p.spacingAfter = 4;
                break;
            case NotesDocument::Kind::footer:
                p.fontSize = 9;
                p.lineSpacing = 2;
                p.spacingAfter = 2;
                break;
            case NotesDocument::Kind::bullet:
                p.text = "- ";
                p.lineSpacing = 2;
                p.firstLineIndent = 4;
                p.otherLinesIndent = 16;
                break;
            case NotesDocument::Kind::text:
                p.lineSpacing = 2;
                p.spacingAfter = 2;
                break;
            case NotesDocument::Kind::rule:
                // An empty line in the typesetter's default face.
                p.fontSize = 12;
                break;
        }
        for (const NotesDocument::Piece& piece : line.pieces) {
            const std::size_t start = p.text.size();
            p.text += piece.text;
            if (piece.bold) p.semiboldSpans.emplace_back(start, p.text.size());
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::string PDFExport::data(const AudioRecordingSession& recording) { return PdfTextWriter::write(paragraphs(recording)); }

} // namespace nembit
