/*
 * Lays paragraphs out with Pango and draws them line by line onto a cairo PDF surface whose output
 * collects in a string. A running height y carries from line to line and from paragraph to
 * paragraph, and a page break happens wherever the next line would cross the bottom margin. Long
 * paragraphs pass through the same layout object in pieces, with indents and bold spans recomputed
 * for each. The result is complete only once the surface has been finished, and a cairo failure
 * checked along the way gives an empty string.
 */
#include "platform/pdf/PdfTextWriter.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>

namespace nembit {

namespace {

// Cairo calls this repeatedly with successive stretches of the PDF; closure is the string given
// when the surface was created.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

PangoWeight pangoWeight(PdfParagraph::Weight weight) {
    switch (weight) {
        case PdfParagraph::Weight::semibold: return PANGO_WEIGHT_SEMIBOLD;
        case PdfParagraph::Weight::bold: return PANGO_WEIGHT_BOLD;
        case PdfParagraph::Weight::regular: break;
    }
    return PANGO_WEIGHT_NORMAL;
}

// Pango counts 1024 units (PANGO_SCALE) to the point here, so 15360 is 15 points.
double points(int pangoUnits) { return double(pangoUnits) / PANGO_SCALE; }

std::size_t unknownGlyphs(const PangoLayoutLine* line) {
    std::size_t count = 0;
    for (const GSList* run = line->runs; run; run = run->next) {
        const PangoGlyphString* glyphs = static_cast<const PangoGlyphItem*>(run->data)->glyphs;
        // Pango sets this flag on a glyph that stands in for a character no available font can
        // draw.
        for (int i = 0; i < glyphs->num_glyphs; ++i)
            if (glyphs->glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) ++count;
    }
    return count;
}

// Far more than a page holds, far less than a layout drops.
constexpr std::size_t kPieceBytes = 8192;

// Where the piece of `text` from `from` ends: kPieceBytes on, moved back to
// the start of a character.
std::size_t pieceEnd(const std::string& text, std::size_t from) {
    std::size_t end = std::min(text.size(), from + kPieceBytes);
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If a three-byte character starts at
    // 8190, a cut at 8192 would split it, so the end moves back to 8190.
    std::size_t at = end;
    while (at > from && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    // If stepping back reaches the start, as in malformed text, the unadjusted end is used so that
    // the piece is not empty while text remains.
    return at > from ? at : end;
}

// One overload per C type lets Owned release each object with its own call, on early returns too.
struct Unref {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    void operator()(cairo_t* c) const { cairo_destroy(c); }
    void operator()(PangoLayout* l) const { g_object_unref(l); }
    void operator()(PangoFontDescription* f) const { pango_font_description_free(f); }
    void operator()(PangoAttrList* a) const { pango_attr_list_unref(a); }
    void operator()(PangoLayoutIter* i) const { pango_layout_iter_free(i); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref>;

} // namespace

std::string PdfTextWriter::write(const std::vector<PdfParagraph>& paragraphs, const Page& page, Report* report) {
    std::string bytes;
    Report found;
    // bytes is declared before the surface and so outlives it, which matters because cairo may
    // still write while the surface is being destroyed.
    Owned<cairo_surface_t> surface(cairo_pdf_surface_create_for_stream(appendBytes, &bytes, page.width, page.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
    Owned<cairo_t> cr(cairo_create(surface.get()));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return {};
    cairo_set_source_rgb(cr.get(), 0, 0, 0);

    const double top = page.margin;
    const double bottom = page.height - page.margin;
    const double textWidth = page.width - 2 * page.margin;
    Owned<PangoLayout> layout(pango_cairo_create_layout(cr.get()));
    Owned<PangoFontDescription> font(pango_font_description_from_string("Sans"));

    double y = top;
    bool pageHasLines = false;
    for (const PdfParagraph& p : paragraphs) {
        // The gap is skipped before the first paragraph. One whose first line moves to a new page
        // loses it too, as the break places that line at the top margin.
        if (pageHasLines) y += p.spacingBefore;
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
        pango_layout_set_spacing(layout.get(), int(p.lineSpacing * PANGO_SCALE));
        // An absolute size is taken in the page's own units, with no scaling by font resolution.
        pango_font_description_set_absolute_size(font.get(), p.fontSize * PANGO_SCALE);
        pango_font_description_set_weight(font.get(), pangoWeight(p.weight));
        pango_layout_set_font_description(layout.get(), font.get());

        // A layout of a very long text keeps only so many lines and drops the
        // rest without a word, so a paragraph is set a piece at a time. Each
        // piece but the last gives up its final line, which may be cut short,
        // and the next piece starts there: lines wrap as in one layout.
        std::size_t offset = 0;
        bool firstPiece = true;
        do {
            const std::size_t end = pieceEnd(p.text, offset);
            const bool lastPiece = end == p.text.size();
            // Lines after the first sit at otherLinesIndent; pango indents
            // them by minus a negative first-line indent.
            const double indent = firstPiece ? p.firstLineIndent : p.otherLinesIndent;
            const double left = page.margin + indent;
            pango_layout_set_width(layout.get(), int((textWidth - indent) * PANGO_SCALE));
            // With a first-line indent of 0 and 20 for the others, left is the margin and the
            // value is -20, which moves only the later lines in by 20. Later pieces start at
            // otherLinesIndent already, so they need no indent.
            pango_layout_set_indent(layout.get(),
                                    firstPiece ? int(-(p.otherLinesIndent - p.firstLineIndent) * PANGO_SCALE) : 0);
            pango_layout_set_text(layout.get(), p.text.data() + offset, int(end - offset));
            Owned<PangoAttrList> attributes(pango_attr_list_new());
            for (const auto& [spanStart, spanEnd] : p.semiboldSpans) {
                if (spanStart >= spanEnd || spanEnd > p.text.size()) continue;
                // Spans are byte offsets into the whole paragraph, while Pango wants them relative
                // to the piece. A span 8000-9000 covers 8000-8192 in a piece 0-8192, and 0-900 in
                // a following piece that starts at 8100.
                const std::size_t from = std::max(spanStart, offset);
                const std::size_t to = std::min(spanEnd, end);
                if (from >= to) continue;
                PangoAttribute* weight = pango_attr_weight_new(PANGO_WEIGHT_SEMIBOLD);
                weight->start_index = unsigned(from - offset);
                weight->end_index = unsigned(to - offset);
                // The list takes ownership of the attribute, so it is not freed here.
                pango_attr_list_insert(attributes.get(), weight);
            }
            pango_layout_set_attributes(layout.get(), attributes.get());

            std::size_t next = end;
            // Where the layout's own top lies on the page.
            double shift = y;
            Owned<PangoLayoutIter> line(pango_layout_get_iter(layout.get()));
            do {
                // A piece that forms a single line is drawn whole: holding that line back would
                // leave next equal to offset, and the loop would never advance.
                if (!lastPiece && pango_layout_iter_at_last_line(line.get()) &&
                    pango_layout_get_line_count(layout.get()) > 1) {
                    next = offset + std::size_t(pango_layout_iter_get_line_readonly(line.get())->start_index);
                    break;
                }
                PangoRectangle logical;
                pango_layout_iter_get_line_extents(line.get(), nullptr, &logical);
                double lineTop = shift + points(logical.y);
                // A line taller than the page is still drawn when the page is empty; without the
                // pageHasLines test it would be preceded by a blank page.
                if (pageHasLines && lineTop + points(logical.height) > bottom) {
                    cairo_show_page(cr.get());
                    pageHasLines = false;
                    // Moves the rest of the layout along with this line. If top is 72 and the line
                    // lies 300 into the layout, shift becomes -228, and a line at 315 lands at 87.
                    shift = top - points(logical.y);
                    lineTop = top;
                }
                // Pango draws a layout line from its baseline, not from its top edge.
                const double baseline = shift + points(pango_layout_iter_get_baseline(line.get()));
                cairo_move_to(cr.get(), left + points(logical.x), baseline);
                PangoLayoutLine* shown = pango_layout_iter_get_line_readonly(line.get());
                pango_cairo_show_layout_line(cr.get(), shown);
                found.unknownGlyphs += unknownGlyphs(shown);
                pageHasLines = true;
                y = lineTop + points(logical.height) + p.lineSpacing;
            } while (pango_layout_iter_next_line(line.get()));
            offset = next;
            firstPiece = false;
        } while (offset < p.text.size());
        // Line spacing runs between lines, not after the last.
        y += p.spacingAfter - p.lineSpacing;
    }
    // Pages are otherwise emitted only when a line overflows, so the last one is still pending
    // here.
    cairo_show_page(cr.get());
    cr.reset();
    // Finishing writes out the remainder of the PDF, so the status is checked after it. The report
    // is filled in only when that succeeds.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
    surface.reset();
    if (report) *report = found;
    return bytes;
}

} // namespace nembit
