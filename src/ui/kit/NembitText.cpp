/*
 * Shows text in a type style and theme colour, with four ways of drawing it: one line, a limited
 * number of lines, wrapping that may break long words, and plain QLabel wrapping. The setters
 * store a choice and mostly go through restyle(), which turns style and colour into the label's
 * font, palette and text. Size methods and paintEvent() test the modes alike: single line
 * overrides the others, and a line limit comes before long-word breaking. Each mode measures and
 * draws by the same means, so the height asked for matches what is painted. Measured heights and
 * glyph overhang are cached in mutable fields.
 */
#include "ui/kit/NembitText.h"

#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QStringList>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace nembit {

NembitText::NembitText(const QString& text, const NembitTypeSpec& spec, const NembitDynamicColour& colour,
                       QWidget* parent)
    : QLabel(parent), text_(text), spec_(spec), colour_(&colour) {
    setWordWrap(true);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    restyle();
}

void NembitText::setPlainText(const QString& text) {
    const bool wasEmpty = text_.isEmpty();
    text_ = text;
    // Plain text depends on nothing but the text: the style stays as it is. An empty text is
    // plain whatever the style, so filling it styles it anew.
    if (textFormat() == Qt::PlainText && !restyling_ && !wasEmpty) {
        setText(text_);
        return;
    }
    restyle();
}

void NembitText::setSpec(const NembitTypeSpec& spec) {
    spec_ = spec;
    restyle();
}

// Keeps the address, not a copy, so the colour must outlive this label; the entries of NembitTheme
// do.
void NembitText::setColour(const NembitDynamicColour& colour) {
    colour_ = &colour;
    restyle();
}

void NembitText::setItalic(bool italic) {
    italic_ = italic;
    restyle();
}

void NembitText::setWeight(std::optional<double> weight) {
    weight_ = weight;
    restyle();
}

void NembitText::setSingleLine(bool singleLine) {
    singleLine_ = singleLine;
    setWordWrap(!singleLine);
    restyle();
}

// Negative counts become 0, meaning no limit. The font and colour do not depend on the limit, so
// new geometry and a repaint are enough.
void NembitText::setMaximumLines(int lines) {
    maximumLines_ = std::max(0, lines);
    heights_ = {};
    updateGeometry();
    update();
}

double NembitText::lineHeight() const {
    NembitTypeSpec spec = spec_;
    if (weight_) spec.weight = *weight_;
    const NembitTypeModifier modifier(spec, italic_);
    return std::max(double(fontMetrics().height()), spec.leading * modifier.size);
}

// Breaks the raw text at the given width, held to at least 1. Both heightForWidth() and
// paintEvent() use it, so the lines counted are the lines drawn.
QStringList NembitText::limitedLines(int width) const {
    QStringList lines;
    width = std::max(1, width);
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With a limit of 2 this is true once one line is stored. The second line then takes all
        // the remaining text, with runs of whitespace joined into single spaces, and is elided
        // only if it is too wide.
        if (lines.size() + 1 == maximumLines_) {
            // The last line takes the rest, shortened.
            const QString rest = text_.mid(line.textStart()).simplified();
            lines << fontMetrics().elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text_.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

void NembitText::setMinimumScale(double scale) {
    minimumScale_ = scale;
    update();
}

QColor NembitText::colour() const { return colour_->current(); }

// Works out font, colours and text from the stored choices, so it can be called after any change
// to them. Text goes in as plain text, or as HTML when the style adds space between lines.
void NembitText::restyle() {
    // setFont() and setPalette() send change events that come back through changeEvent(); the flag
    // stops them from starting another restyle inside this one.
    if (restyling_) return;
    restyling_ = true;
    NembitTypeSpec spec = spec_;
    if (weight_) spec.weight = *weight_;
    const NembitTypeModifier modifier(spec, italic_);
    setFont(modifier.font());
    QPalette p = palette();
    p.setColor(QPalette::WindowText, colour_->current());
    p.setColor(QPalette::Text, colour_->current());
    setPalette(p);
    const double extra = modifier.lineSpacing();
    // Nothing to space: an empty text costs no rich-text document.
    if (singleLine_ || extra <= 0 || text_.isEmpty()) {
        setTextFormat(Qt::PlainText);
        setText(text_);
    } else {
        // The line height of the style, as rich text is the label's only way to space lines.
        const double lineHeight = spec.leading * modifier.size;
        // Escaped first, so a typed "<" shows as itself. Turning newlines into tags before this
        // would escape the tags too.
        QString html = text_.toHtmlEscaped();
        html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        setTextFormat(Qt::RichText);
        // The text is filled in last, so a "%1" typed in it is not taken for a place marker.
        setText(QStringLiteral("<div style=\"line-height:%1px\">%2</div>").arg(lineHeight, 0, 'f', 1).arg(html));
    }
    restyling_ = false;
}

void NembitText::setBreaksLongWords(bool breaks) {
    breaksLongWords_ = breaks;
    updateGeometry();
    update();
}

// Builds a new document from the label's own text, which is HTML if restyle() made it so, and thus
// keeps the line height. Measuring and painting both use it. Colour is not set here; paintEvent()
// supplies it.
std::unique_ptr<QTextDocument> NembitText::laidOut(int width) const {
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setDefaultFont(font());
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    if (textFormat() == Qt::RichText) document->setHtml(text());
    else document->setPlainText(text());
    document->setTextWidth(std::max(1, width));
    return document;
}

bool NembitText::hasHeightForWidth() const {
    return (breaksLongWords_ || maximumLines_ > 0) && !singleLine_ ? true : QLabel::hasHeightForWidth();
}

// True while everything the cached heights were measured with is unchanged. Width is not compared
// because each answer is stored with its own.
bool NembitText::heightsHoldFor(const HeightsForWidths& heights) const {
    return heights.text == text() && heights.format == textFormat() && heights.wrap == wordWrap() &&
           heights.margin == margin() && heights.indent == indent() && heights.alignment == alignment() &&
           heights.contents == contentsMargins() && heights.font == font();
}

int NembitText::heightForWidth(int width) const {
    if (maximumLines_ > 0 && !singleLine_) {
        // Takes off the same margins and overhang as paintEvent(), so both break lines at the same
        // width. Three lines of 21 ask for 63 plus the margins, and no lines count as one.
        const QMargins m = contentsMargins() + inkOverhang();
        const auto lines = limitedLines(width - m.left() - m.right()).size();
        return int(std::ceil(std::max<qsizetype>(1, lines) * lineHeight())) + m.top() + m.bottom();
    }
    if (!breaksLongWords_ || singleLine_) {
        // Any difference drops all the old answers along with the old key.
        if (!heightsHoldFor(heights_))
            heights_ = {text(), font(), textFormat(), wordWrap(), margin(), indent(), alignment(),
                        contentsMargins(), {}};
        for (const auto& [w, h] : heights_.answers)
            if (w == width) return h;
        const int height = QLabel::heightForWidth(width);
        // A layout asks at a few widths at most; a window being resized asks at many.
        if (heights_.answers.size() == 4) heights_.answers.erase(heights_.answers.begin());
        heights_.answers.emplace_back(width, height);
        return height;
    }
    const QMargins m = contentsMargins();
    return int(std::ceil(laidOut(width - m.left() - m.right())->size().height())) + m.top() + m.bottom();
}

QSize NembitText::sizeHint() const {
    if (maximumLines_ > 0 && !singleLine_) {
        // As wide as a wrapping label would ask to be, as tall as the lines it shows there.
        const int natural = QLabel::sizeHint().width();
        // Uses the current width once there is one, so the hint follows the lines really shown;
        // before that the natural width stands in.
        return {natural, heightForWidth(width() > 0 ? width() : natural)};
    }
    if (breaksLongWords_ && !singleLine_) {
        const QSize natural = QLabel::sizeHint();
        return {natural.width(), heightForWidth(width() > 0 ? width() : natural.width())};
    }
    if (!singleLine_) return QLabel::sizeHint();
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins() + inkOverhang();
    return {metrics.horizontalAdvance(text_) + m.left() + m.right() + 1, metrics.height() + m.top() + m.bottom()};
}

// Finds how far glyphs reach above the ascent and below the descent, as top and bottom margins
// only. With an ascent of 12 and ink starting at -14, the top is 2. With a descent of 3 and a last
// ink row of 4, the bottom is 4 + 1 - 3 = 2, as QRect::bottom() is the last row inside.
QMargins NembitText::inkOverhang() const {
    if (overhang_.measured && overhang_.text == text_ && overhang_.font == font()) return overhang_.margins;
    const QFontMetrics metrics(font());
    QRect ink = metrics.boundingRect(QStringLiteral("()[]{}|/gjpqyQ,;"));
    if (!text_.isEmpty()) ink |= metrics.boundingRect(text_);
    overhang_ = {text_, font(),
                 {0, std::max(0, -ink.top() - metrics.ascent()), 0, std::max(0, ink.bottom() + 1 - metrics.descent())},
                 true};
    return overhang_.margins;
}

QSize NembitText::minimumSizeHint() const {
    // Never shorter than the lines it shows at its width, where a layout gives it less than it asks.
    if (maximumLines_ > 0 && !singleLine_)
        return {fontMetrics().averageCharWidth() * 4, heightForWidth(width() > 0 ? width() : sizeHint().width())};
    // A word longer than the line breaks, so a few characters' width will do.
    if (breaksLongWords_ && !singleLine_)
        return {fontMetrics().averageCharWidth() * 4, QLabel::minimumSizeHint().height()};
    if (!singleLine_) return QLabel::minimumSizeHint();
    // A single line may be squeezed to 24 pixels, or to its own width if that is less, because
    // paintEvent() elides what does not fit.
    return {std::min(sizeHint().width(), 24), sizeHint().height()};
}

void NembitText::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Limited lines are laid out by this text, not the label: a new width may take another number of them.
    if (maximumLines_ > 0 && !singleLine_ && event->oldSize().width() != width()) updateGeometry();
}

void NembitText::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (appearance_.changed(event)) restyle();
}

void NembitText::paintEvent(QPaintEvent* event) {
    if (!singleLine_ && maximumLines_ > 0) {
        QPainter painter(this);
        const QRect area = contentsRect().marginsRemoved(inkOverhang());
        painter.setPen(colour_->current());
        const QFontMetrics metrics(font());
        const double step = lineHeight();
        const QStringList lines = limitedLines(area.width());
        const bool trailing = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignRight;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Each line centred in its line height, on the face's own baseline.
            const int baseline = area.top() + int(std::round(i * step + (step - metrics.height()) / 2)) + metrics.ascent();
            // QRect::right() is the last pixel inside the area, hence the 1 added before taking
            // off the line's width.
            const int x = trailing ? area.right() + 1 - metrics.horizontalAdvance(lines[i]) : area.left();
            painter.drawText(QPoint(x, baseline), lines[i]);
        }
        return;
    }
    if (!singleLine_ && breaksLongWords_) {
        QPainter painter(this);
        const QRect area = contentsRect();
        const auto document = laidOut(area.width());
        painter.translate(area.topLeft());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette = palette();
        context.palette.setColor(QPalette::Text, colour_->current());
        context.clip = QRectF(0, 0, area.width(), area.height());
        document->documentLayout()->draw(&painter, context);
        return;
    }
    if (!singleLine_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect().marginsRemoved(inkOverhang());
    QFont f = font();
    QFontMetrics metrics(f);
    const int natural = metrics.horizontalAdvance(text_);
    if (natural > area.width() && minimumScale_ < 1.0 && natural > 0) {
        // Shrinks just enough to fit, but not below the minimum scale. Text 200 wide in 150 scales
        // by 0.75, so 14 pixels become 10, rounded down. With a minimum of 0.9 it becomes 12, and
        // the line below elides what still does not fit.
        const double scale = std::max(minimumScale_, double(area.width()) / natural);
        f.setPixelSize(std::max(1, int(std::floor(f.pixelSize() * scale))));
        painter.setFont(f);
        metrics = QFontMetrics(f);
    }
    painter.setPen(colour_->current());
    const QString shown = metrics.elidedText(text_, Qt::ElideRight, area.width());
    // The line sits on the face's own baseline. Laid out in a box, a character
    // the face lacks (the narrow space a time puts before "PM") brings in a
    // taller fallback face that pushes the line down and cuts its descenders.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    const int advance = metrics.horizontalAdvance(shown);
    int x = area.left();
    if (align & Qt::AlignRight) x = area.right() + 1 - advance;
    else if (align & Qt::AlignHCenter) x = area.left() + (area.width() - advance) / 2;
    int baseline = area.top() + metrics.ascent();
    if (align & Qt::AlignBottom) baseline = area.bottom() + 1 - metrics.descent();
    else if (align & Qt::AlignVCenter) baseline = area.top() + (area.height() - metrics.height()) / 2 + metrics.ascent();
    painter.drawText(QPoint(x, baseline), shown);
}

} // namespace nembit
