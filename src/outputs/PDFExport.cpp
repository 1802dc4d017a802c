/*
 * Turns each line of the notes into one PDF paragraph and passes the list to the PDF writer. The
 * line's kind alone decides size, weight, spacing and indents, while bold pieces become semibold
 * ranges within the paragraph's text.
 */
#include "outputs/PDFExport.h"

#include "outputs/NotesDocument.h"
#include "platform/pdf/PdfTextWriter.h"

namespace nembit {

namespace {

using Weight = PdfParagraph::Weight;

PdfParagraph paragraph(double size, Weight weight, double before, double after, double lineSpacing,
                       double firstIndent = 0, double otherIndent = 0) {
    PdfParagraph p;
    p.fontSize = size;
    p.weight = weight;
    p.spacingBefore = before;
    p.spacingAfter = after;
    p.lineSpacing = lineSpacing;
    p.firstLineIndent = firstIndent;
    p.otherLinesIndent = otherIndent;
    return p;
}

PdfParagraph style(NotesDocument::Kind kind) {
    switch (kind) {
        case NotesDocument::Kind::title: return paragraph(22, Weight::bold, 0, 10, 0);
        case NotesDocument::Kind::heading: return paragraph(15, Weight::semibold, 12, 4, 0);
        case NotesDocument::Kind::footer: return paragraph(9, Weight::regular, 0, 2, 2);
        case NotesDocument::Kind::bullet: {
            // The first line is indented by 4 and wrapped lines by 16, so they hang past the dash.
            // The dash is already in the text before any piece is added.
            PdfParagraph p = paragraph(11, Weight::regular, 0, 0, 2, 4, 16);
            p.text = "- ";
            return p;
        }
        case NotesDocument::Kind::text: return paragraph(11, Weight::regular, 0, 2, 2);
        // Every kind is named and there is no default, so a compiler can warn when a new kind is
        // left out.
        case NotesDocument::Kind::rule: break;
    }
    // A rule is an empty line in the typesetter's default face.
    return paragraph(12, Weight::regular, 0, 0, 0);
}

} // namespace

std::vector<PdfParagraph> PDFExport::paragraphs(const AudioRecordingSession& recording) {
    const NotesDocument document = NotesDocument::make(recording);
    std::vector<PdfParagraph> out;
    out.reserve(document.lines.size());
    for (const NotesDocument::Line& line : document.lines) {
        PdfParagraph p = style(line.kind);
        for (const NotesDocument::Piece& piece : line.pieces) {
            // Ranges are byte offsets into the whole paragraph, end excluded, and so count the
            // bullet's "- ": a bold "Date" there spans 2 to 6.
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
