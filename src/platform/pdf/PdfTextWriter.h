#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace nembit {

// One paragraph of a text-only PDF, set in the system sans-serif face; a
// character that face lacks comes from any installed face that has it.
struct PdfParagraph {
    enum class Weight { regular, semibold, bold };

    std::string text; // UTF-8, set as text: never read as markup
    double fontSize = 11;
    Weight weight = Weight::regular;
    double lineSpacing = 0;
    double spacingBefore = 0;
    double spacingAfter = 0;
    double firstLineIndent = 0;
    double otherLinesIndent = 0;
    // Byte ranges of text set semibold at the paragraph's size.
    std::vector<std::pair<std::size_t, std::size_t>> semiboldSpans;
};

// Lays paragraphs out in points over as many pages as they need (cairo and
// pango), breaking a page where the next line no longer fits in the text
// area. The text stays text in the PDF: it can be selected and searched.
struct PdfTextWriter {
    struct Page {
        double width = 595.2; // A4 portrait
        double height = 841.8;
        double margin = 48;
    };

    // What a write found setting the text.
    struct Report {
        // Characters no installed face has, drawn as boxes.
        std::size_t unknownGlyphs = 0;
    };

    // The PDF bytes; empty when the writer cannot be created.
    static std::string write(const std::vector<PdfParagraph>& paragraphs, const Page& page, Report* report = nullptr);
    static std::string write(const std::vector<PdfParagraph>& paragraphs) { return write(paragraphs, Page{}); }
};

} // namespace nembit
