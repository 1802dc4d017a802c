/*
 * Turns a type style into a concrete font and line spacing and applies them to widgets or text
 * documents. `fontFor` picks the face, `font` adds the letter spacing, and `lineSpacing` measures
 * that finished font to find how much room its lines still need. `styledMarkdownRuns` stands
 * apart: it takes a style directly and gives the bold and italic runs of a document copy their own
 * fonts through `fontFor`.
 */
#include "ui/kit/NembitTypeModifier.h"

#include "ui/kit/NembitFonts.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <vector>

namespace nembit {

// `size` starts at the style's own size; set it afterwards to scale the text, since the methods
// below read it and not `spec.size`.
NembitTypeModifier::NembitTypeModifier(const NembitTypeSpec& s, bool i) : spec(s), italic(i), size(s.size) {}

QFont NembitTypeModifier::fontFor(NembitFace face, bool italic, double s, double w) {
    switch (face) {
    case NembitFace::serif: {
        // This font takes the exact weight, while the system faces get a named one: 620 is asked
        // for as semibold.
        if (auto font = NembitFonts::newsreaderFont(italic, s, w)) return *font;
        QFont font = NembitFonts::systemFontForFace(NembitFonts::SystemKind::serif, s, NembitTypeSpec::weightBucket(w));
        font.setItalic(italic);
        return font;
    }
    case NembitFace::sans:
        return NembitFonts::systemFontForFace(NembitFonts::SystemKind::plain, s, NembitTypeSpec::weightBucket(w));
    case NembitFace::mono:
        return NembitFonts::systemFontForFace(NembitFonts::SystemKind::monospaced, s,
                                              NembitTypeSpec::weightBucket(w));
    }
    return {};
}

QFont NembitTypeModifier::font() const {
    QFont f = fontFor(spec.face, italic, size, spec.weight);
    f.setLetterSpacing(QFont::AbsoluteSpacing, spec.letterSpacing(size));
    return f;
}

double NembitTypeModifier::lineSpacing() const {
    const QFontMetricsF metrics(font());
    return spec.lineSpacing(size, metrics.ascent() + metrics.descent() + metrics.leading());
}

void NembitTypeModifier::apply(QWidget* widget) const { widget->setFont(font()); }

void NembitTypeModifier::apply(QTextDocument* document) const {
    document->setDefaultFont(font());
    const double extra = lineSpacing();
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    // LineDistanceHeight is added to each line's own height, so 0 leaves the lines as they are.
    format.setLineHeight(extra, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(format);
}

std::unique_ptr<QTextDocument> styledMarkdownRuns(const QTextDocument& document, const NembitTypeSpec& spec,
                                                  double size) {
    std::unique_ptr<QTextDocument> copy(document.clone());
    struct Run {
        int start;
        int length;
        bool emphasised;
        bool strong;
    };
    // Runs are gathered before any is changed, because merging a format can split or join the
    // fragments being walked. The positions stay good, as no text changes.
    std::vector<Run> runs;
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const bool emphasised = format.fontItalic();
            const bool strong = format.fontWeight() >= QFont::Bold;
            if (emphasised || strong) runs.push_back({fragment.position(), fragment.length(), emphasised, strong});
        }
    }
    for (const Run& run : runs) {
        const double weight = run.strong ? 620 : spec.weight;
        // Emphasis slants the serif only; sans and mono stay upright.
        const bool italic = run.emphasised && spec.face == NembitFace::serif;
        QTextCharFormat format;
        // All properties are written, defaults included, so an emphasised sans run loses the
        // italic flag that the merge would otherwise keep.
        format.setFont(NembitTypeModifier::fontFor(spec.face, italic, size, weight), QTextCharFormat::FontPropertiesAll);
        QTextCursor cursor(copy.get());
        cursor.setPosition(run.start);
        cursor.setPosition(run.start + run.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    return copy;
}

} // namespace nembit
