/*
 * Shows a read-only text of any length that can be selected and copied, laying it out bit by bit.
 * The text is split into paragraphs and these into pieces, each with its own QTextLayout; pieces
 * are appended in text order as painting, hit testing, height requests or a zero timer need them,
 * until complete_ is set. Positions are offsets into text_, and line numbers times lineHeight_
 * give places on screen. A change of text, style or width drops pieces through relayoutFrom, so
 * code that reads pieces_ first settles the width, then lays out far enough. An accessible
 * interface at the end answers from the same positions.
 */
#include "ui/kit/NembitReadingText.h"

#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>

namespace nembit {

namespace {

// A piece is cut about this far into its paragraph, at a place a line may break.
constexpr int kPieceLength = 1500;
// A text this short is laid out whole at once, so its height is exact at any width.
constexpr int kLaidAtOnce = 6000;
// What laying out may take of a turn: painting what is shown, and going on between frames.
constexpr double kPaintBudgetMs = 8;
constexpr double kLaterBudgetMs = 4;

bool isParagraphEnd(QChar c) { return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator; }

// `text` wrapped at `width` in lines `height` apart.
std::unique_ptr<QTextLayout> wrapped(const QString& text, const QFont& font, bool rightToLeft, int width,
                                     double height) {
    // A word too long for a line is broken inside, so no text runs past the width.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    auto layout = std::make_unique<QTextLayout>(text, font);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    layout->beginLayout();
    // QTextLayout gives even an empty text one line, so a blank paragraph takes up a line like any
    // other.
    for (int n = 0;; ++n) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // A fixed line height with the baseline four fifths down it, as a document lays it out.
        line.setPosition(QPointF(0, n * height - (line.ascent() + std::max(line.leading(), 0.0) - height * 4 / 5)));
    }
    layout->endLayout();
    return layout;
}

// Declared ahead because the constructor installs it, while its body needs the accessible class at
// the end.
QAccessibleInterface* readingFactory(const QString& className, QObject* object);

} // namespace

// The range [start, end) leaves out the break that follows it, so a blank paragraph has start
// equal to end.
struct NembitReadingText::Paragraph {
    int start = 0, end = 0;
    bool rightToLeft = false;
};

// Pieces lie in text order without overlap, which the binary searches in pieceAt, pieceOfLine and
// paintEvent rely on. Offsets in the layout count from `start`, so a text position has to be made
// local before the layout is asked about it.
struct NembitReadingText::Piece {
    // The text [start, start + length) shown on lines [firstLine, firstLine + lineCount).
    int start = 0, length = 0;
    // Counted over the whole text, not within the paragraph: the top of a piece is ringRoom +
    // firstLine * lineHeight_.
    int firstLine = 0, lineCount = 0;
    int paragraph = 0;
    // When false, the next piece goes on in the same paragraph at start + length; when true, it
    // begins with the next paragraph, past the break.
    bool endsParagraph = false;
    // Over the piece's text and a little more: the line it would end with, the next piece's first,
    // is laid out here too and set aside below every clip (a layout draws its lines top to bottom).
    std::unique_ptr<QTextLayout> layout;
    // The characters of its lines that end where the text wrapped, and those lines, for estimates.
    int wrappedCharacters = 0, wrappedLines = 0;
};

NembitReadingText::NembitReadingText(const NembitTypeSpec& spec, const NembitDynamicColour& colour, QWidget* parent)
    : QWidget(parent), spec_(spec), colour_(&colour) {
    static std::once_flag installed;
    // The factory serves the whole process, so it is installed once however many views are made.
    std::call_once(installed, [] { QAccessible::installFactory(readingFactory); });
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setCursor(Qt::IBeamCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Makes the parent layout ask heightForWidth, since the height depends on how the text wraps.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Before restyle, which may lead to layout: layOutPiece reads the first paragraph, and even an
    // empty text has one.
    splitParagraphs();
    restyle();
}

// Defined here, where Paragraph and Piece are complete types, as destroying them requires.
NembitReadingText::~NembitReadingText() = default;

// ---- Text and style

void NembitReadingText::setPlainText(const QString& text) {
    // The same text again keeps the layout, the caret and the selection as they are.
    if (text == text_) return;
    const QString before = text_;
    int unchanged = 0;
    // Only the common beginning counts. When 200 characters are added to a text of 5000,
    // `unchanged` is 5000 and the pieces well before that point are kept, so a growing text is not
    // laid out anew each time.
    const int common = int(std::min(before.size(), text.size()));
    while (unchanged < common && before[unchanged] == text[unchanged]) ++unchanged;
    text_ = text;
    heights_.clear();
    // The paragraphs must match the new text before any piece is laid out from them. Kept pieces
    // still point at the right ones, because the paragraphs before the change keep their indices.
    splitParagraphs();
    // A shorter text could leave both ends of the selection past its end.
    anchor_ = std::min<int>(anchor_, int(text_.size()));
    caret_ = std::min<int>(caret_, int(text_.size()));
    relayoutFrom(unchanged);
    updateGeometry();
    update();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, before, text_);
        QAccessible::updateAccessibility(&event);
    }
}

// The loop runs one step past the text so that the last paragraph is closed without a break. An
// empty text gives {0, 0}, "a\n" gives {0, 1} and {2, 2}, and "a\r\nb" gives {0, 1} and {3, 4}.
// There is thus at least one paragraph at any time.
void NembitReadingText::splitParagraphs() {
    paragraphs_.clear();
    const int size = int(text_.size());
    int start = 0;
    for (int i = 0; i <= size; ++i) {
        if (i < size && !isParagraphEnd(text_[i])) continue;
        Paragraph p{start, i, QStringView(text_).mid(start, i - start).isRightToLeft()};
        paragraphs_.push_back(p);
        // A Windows line end is one break.
        if (i + 1 < size && text_[i] == u'\r' && text_[i + 1] == u'\n') ++i;
        start = i + 1;
    }
}

// Font and line height are set before anything is laid out with them, and the measured heights and
// pieces made with the old ones are dropped.
void NembitReadingText::restyle() {
    const NembitTypeModifier modifier(spec_);
    font_ = modifier.font();
    lineHeight_ = spec_.leading * modifier.size;
    setFont(font_);
    heights_.clear();
    relayoutFrom(0);
    // No width counts as laid out now, so atShownWidth takes up the present one even if it is the
    // same as before. While the widget has no width this stays -1, and layOutPiece does nothing.
    laidWidth_ = -1;
    atShownWidth();
    updateGeometry();
    update();
}

// Brings the layout to the widget's present width. It returns at once when nothing changed, so
// methods call it freely before they read pieces_; a new width drops all pieces, as each line may
// break elsewhere.
void NembitReadingText::atShownWidth() const {
    const int wide = textWidth(width());
    if (width() <= 0 || wide == laidWidth_) return;
    relayoutFrom(0);
    laidWidth_ = wide;
}


// Leaves ringRoom free at both sides. The result is at least 1, because lines are wrapped to it
// and estimatedLines divides by it.
int NembitReadingText::textWidth(int width) const { return std::max(1, width - 2 * ringRoom); }

// ---- Layout

void NembitReadingText::relayoutFrom(int unchanged) const {
    // A piece stays while every character it was laid out from, and the break after it, are unchanged.
    std::size_t keep = 0;
    while (keep < pieces_.size() && pieces_[keep].start + int(pieces_[keep].layout->text().size()) < unchanged) ++keep;
    // Everything after the first changed piece goes too, since its positions and line numbers may
    // have shifted. A piece laid out from characters 0 to 1499 stays if 1501 are unchanged, but
    // not if 1500 are: a letter added right after it could join its last word.
    pieces_.resize(keep);
    laidLines_ = pieces_.empty() ? 0 : pieces_.back().firstLine + pieces_.back().lineCount;
    complete_ = false;
    // No height has been told for this layout yet, so timerEvent asks the parent layout again when
    // the exact one is known.
    toldHeight_ = -1;
    // Layout is filled in from const methods such as heightForWidth, but the timer needs a
    // non-const object to call back.
    auto* self = const_cast<NembitReadingText*>(this);
    if (!layOutLater_.isActive()) layOutLater_.start(0, self);
}

// Appends the next piece where the last one ended. Returns false when nothing was added: the text
// is complete or no width is known yet. layOutTo stops on that, which keeps its loop from running
// on for ever.
bool NembitReadingText::layOutPiece() const {
    if (complete_ || laidWidth_ < 0) return false;
    int paragraph = 0;
    int start = paragraphs_.front().start;
    if (!pieces_.empty()) {
        const Piece& last = pieces_.back();
        paragraph = last.paragraph + (last.endsParagraph ? 1 : 0);
        // The 0 is never laid out from: past the last paragraph, the check below returns first.
        start = last.endsParagraph ? (paragraph < int(paragraphs_.size()) ? paragraphs_[paragraph].start : 0)
                                   : last.start + last.length;
    }
    if (paragraph >= int(paragraphs_.size())) {
        complete_ = true;
        return false;
    }
    const Paragraph& p = paragraphs_[paragraph];
    const auto layOut = [&](int end) {
        return wrapped(text_.mid(start, end - start), font_, p.rightToLeft, laidWidth_, lineHeight_);
    };
    // Cut at a place a line may break, a while in; a piece ends where its last whole line does.
    int end = p.end;
    std::unique_ptr<QTextLayout> layout;
    // A rest of up to one and a half times `reach` is taken whole, so no tiny piece is left over:
    // at 1500, 2250 characters go in one and 2251 are cut. If a cut piece fills just one line,
    // reach doubles to 3000, then 6000, because its last line is going to be set aside.
    for (int reach = kPieceLength;; reach *= 2) {
        end = p.end;
        if (p.end - start > reach * 3 / 2) {
            const int from = start + reach;
            const QString window = text_.mid(from, std::min(256, p.end - from));
            QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, window);
            // Looks for a line break in the next 256 characters at most; if none is found, the cut
            // falls at the end of that window.
            const qsizetype at = breaks.toNextBoundary();
            end = at > 0 ? from + int(at) : from + int(window.size());
        }
        layout = layOut(end);
        if (end == p.end || layout->lineCount() > 1) break;
    }
    Piece piece;
    piece.start = start;
    piece.length = end - start;
    piece.paragraph = paragraph;
    piece.endsParagraph = end == p.end;
    int lines = layout->lineCount();
    // The last line of a cut piece might hold more if the text went on, so it is left to the next
    // piece. With 20 lines laid out and the last starting at 1450, this piece keeps 19 lines and
    // 1450 characters.
    if (!piece.endsParagraph) {
        QTextLine next = layout->lineAt(--lines);
        piece.length = next.textStart();
        next.setPosition(QPointF(0, 1e7));
    }
    // The line that ends a paragraph is left out, as it stops where the text does, not where it is
    // full, and would pull the average down.
    for (int i = 0; i < lines - (piece.endsParagraph ? 1 : 0); ++i) {
        piece.wrappedCharacters += layout->lineAt(i).textLength();
        ++piece.wrappedLines;
    }
    piece.firstLine = laidLines_;
    piece.lineCount = lines;
    piece.layout = std::move(layout);
    laidLines_ += lines;
    pieces_.push_back(std::move(piece));
    // Set with the last piece itself, so callers know at once that the line count is exact.
    if (pieces_.back().endsParagraph && paragraph + 1 == int(paragraphs_.size())) complete_ = true;
    return true;
}

// Lays out until both `line` and `position` are covered; -1 leaves that one out of account. The
// time is checked after each piece, so a call adds at least one piece where one is needed, and may
// overrun its budget by the time that piece takes.
void NembitReadingText::layOutTo(int line, int position, double budgetMs) const {
    QElapsedTimer clock;
    clock.start();
    while (!complete_) {
        const bool reached = laidLines_ > line && !pieces_.empty() &&
                             pieces_.back().start + pieces_.back().length > position;
        if (reached || !layOutPiece()) break;
        if (double(clock.nsecsElapsed()) / 1e6 > budgetMs) break;
    }
}

// Once complete this is the whole text, breaks included; until then it ends with the last piece,
// before any break that follows it.
qsizetype NembitReadingText::laidOutLength() const {
    if (complete_) return text_.size();
    return pieces_.empty() ? 0 : pieces_.back().start + pieces_.back().length;
}

int NembitReadingText::estimatedLines(int width) const {
    // Characters a line takes, as the lines laid out so far take them, else as the font's average.
    double perLine = 0;
    int characters = 0, lines = 0;
    for (const Piece& p : pieces_) characters += p.wrappedCharacters, lines += p.wrappedLines;
    // Scales with the width: 9000 characters on 100 wrapped lines at 600 wide make 90 a line, so
    // 45 are expected at 300.
    if (lines > 0 && laidWidth_ > 0) perLine = double(characters) / lines * width / laidWidth_;
    else perLine = width / std::max(1.0, QFontMetricsF(font_).averageCharWidth());
    perLine = std::max(1.0, perLine);
    const bool here = width == laidWidth_;
    // At the width laid out, the lines there are counted exactly and just the rest is estimated.
    // At any other width those lines say nothing, so the count starts from the first paragraph.
    int total = here ? laidLines_ : 0;
    std::size_t first = 0;
    int from = 0;
    if (here && !pieces_.empty()) {
        const Piece& last = pieces_.back();
        first = std::size_t(last.paragraph) + (last.endsParagraph ? 1 : 0);
        from = last.endsParagraph ? 0 : last.start + last.length;
    }
    for (std::size_t i = first; i < paragraphs_.size(); ++i) {
        const Paragraph& p = paragraphs_[i];
        const int length = p.end - std::max(p.start, from);
        // What is left of a paragraph laid out in part has no line of its own to start with.
        const bool part = from > p.start;
        // A blank paragraph still counts as one line, while the rest of a partly laid out one may
        // add none.
        total += part ? int(std::ceil(length / perLine)) : std::max(1, int(std::ceil(length / perLine)));
        // Only the first paragraph looked at can be laid out in part.
        from = 0;
    }
    return total;
}

int NembitReadingText::linesNow() const { return complete_ ? laidLines_ : estimatedLines(laidWidth_); }

int NembitReadingText::heightForWidth(int width) const {
    const int wide = textWidth(width);
    const bool isShort = text_.size() <= kLaidAtOnce;
    // A short text is exact at any width, so its heights can be remembered until the text or style
    // changes. Those of a long one are estimates that improve as more is laid out, so they are not
    // kept.
    if (isShort)
        for (const auto& [w, h] : heights_)
            if (w == wide) return h;
    // A long text is laid out from the width first asked, which is most often the one it gets.
    if (laidWidth_ < 0 && !isShort) {
        laidWidth_ = wide;
        layOutTo(-1, kLaidAtOnce, std::numeric_limits<double>::infinity());
    }
    // A text of up to kLaidAtOnce characters has none past that position, so layOutTo goes on to
    // its end and the height is exact. A longer one gets its first part laid out, which gives the
    // estimate real lines to go by.
    if (wide == laidWidth_) layOutTo(-1, kLaidAtOnce, std::numeric_limits<double>::infinity());
    // A short text is measured whole at any other width; a long one is estimated there.
    int lines = 0;
    if (wide == laidWidth_) lines = linesNow();
    else if (isShort)
        for (const Paragraph& p : paragraphs_)
            lines += wrapped(text_.mid(p.start, p.end - p.start), font_, p.rightToLeft, wide, lineHeight_)->lineCount();
    else lines = estimatedLines(wide);
    // Rounded up so the last line is not cut: 3 lines of 20.5 take 62, plus the room above and
    // below.
    const int height = int(std::ceil(lines * lineHeight_)) + 2 * ringRoom;
    // Remembered so that timerEvent can tell whether the parent layout was given an estimate that
    // proved wrong.
    if (wide == laidWidth_) toldHeight_ = height;
    if (isShort) {
        // A layout asks at a few widths at most; a window being resized asks at many.
        if (heights_.size() == 4) heights_.erase(heights_.begin());
        heights_.emplace_back(wide, height);
    }
    return height;
}

QSize NembitReadingText::sizeHint() const {
    // Before the widget has a width, 400 stands in for it.
    const int width = this->width() > 0 ? this->width() : 400;
    return {width, heightForWidth(width)};
}

QSize NembitReadingText::minimumSizeHint() const { return {fontMetrics().averageCharWidth() * 4, 0}; }

void NembitReadingText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A change of height alone wraps nothing anew, and returning here keeps the updateGeometry
    // below from answering its own resize.
    if (textWidth(width()) == laidWidth_) return;
    // A new width wraps the text anew, and with it the height it asks for.
    atShownWidth();
    layOutTo(-1, kLaidAtOnce, std::numeric_limits<double>::infinity());
    updateGeometry();
}

void NembitReadingText::timerEvent(QTimerEvent* event) {
    if (event->timerId() == blink_.timerId()) {
        caretShown_ = !caretShown_;
        // Just the caret's place is repainted, with 2 to spare at each side.
        update(characterRect(caret_).adjusted(-2, 0, 2, 0));
        return;
    }
    if (event->timerId() == tripleClick_.timerId()) {
        // The timer would fire again and again; stopped, it means the time for a third click is
        // over.
        tripleClick_.stop();
        return;
    }
    if (event->timerId() != layOutLater_.timerId()) return QWidget::timerEvent(event);
    // Hidden, it waits: it is laid out when it shows.
    if (!isVisible()) return layOutLater_.stop();
    atShownWidth();
    if (laidWidth_ < 0) return layOutLater_.stop();
    const int before = laidLines_;
    // Asks for all of the text, so the time budget alone ends this turn. The timer keeps firing
    // until the layout is complete, with other events handled in between.
    layOutTo(std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), kLaterBudgetMs);
    const double height = lineHeight_;
    // The band of lines added in this turn. With 100 lines before and a height of 20 it starts
    // 2000 below ringRoom. It is repainted where visible, since paintEvent may have left it blank
    // when its own budget ran out.
    const QRect laid(0, ringRoom + int(before * height), width(), int(std::ceil((laidLines_ - before) * height)) + 1);
    if (const QRect shown = visibleRegion().boundingRect().intersected(laid); !shown.isEmpty()) update(shown);
    if (!complete_) return;
    layOutLater_.stop();
    const int exact = int(std::ceil(laidLines_ * height)) + 2 * ringRoom;
    // Now the line count is exact; the parent layout is asked again if it was told another height
    // or gave another.
    if (exact != toldHeight_ || exact != this->height()) updateGeometry();
}

bool NembitReadingText::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
        // Takes up the work that timerEvent stopped while the view was hidden.
        if (!complete_ && !layOutLater_.isActive()) layOutLater_.start(0, this);
        break;
    case QEvent::ShortcutOverride: {
        // The keys this view takes are its own while it has the keyboard, whatever else they are bound to.
        auto* key = static_cast<QKeyEvent*>(event);
        for (const auto standard : {QKeySequence::Copy, QKeySequence::SelectAll})
            if (key->matches(standard)) {
                // Accepting the override makes Qt send the key on as an ordinary key press, which
                // keyPressEvent handles, and not trigger a shortcut bound to it elsewhere.
                event->accept();
                return true;
            }
        break;
    }
    default: break;
    }
    return QWidget::event(event);
}

void NembitReadingText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (appearance_.changed(event)) restyle();
}

// ---- Where things are

const NembitReadingText::Piece* NembitReadingText::pieceAt(int position) const {
    atShownWidth();
    // Without a time limit, because the caller needs a real answer: a position near the end of a
    // long text lays out everything before it.
    layOutTo(-1, position, std::numeric_limits<double>::infinity());
    if (pieces_.empty()) return nullptr;
    // Finds the first piece that starts after the position; the one before it holds the position.
    // A place where two pieces meet belongs to the later one, and a position on a paragraph break
    // to the piece before the break.
    const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), position,
                                        [](int p, const Piece& piece) { return p < piece.start; });
    return after == pieces_.begin() ? &pieces_.front() : &*(after - 1);
}

const NembitReadingText::Piece* NembitReadingText::pieceOfLine(int line) const {
    atShownWidth();
    layOutTo(line, -1, std::numeric_limits<double>::infinity());
    if (pieces_.empty() || laidLines_ == 0) return nullptr;
    // A line past the end is taken to the last one, which is known by now because layOutTo went as
    // far as it could.
    line = std::clamp(line, 0, laidLines_ - 1);
    const auto after = std::upper_bound(pieces_.begin(), pieces_.end(), line,
                                        [](int l, const Piece& piece) { return l < piece.firstLine; });
    return after == pieces_.begin() ? &pieces_.front() : &*(after - 1);
}

QRect NembitReadingText::characterRect(int position) const {
    const Piece* piece = pieceAt(position);
    // Nothing can be laid out without a width, so this gives a caret's place at the top left.
    if (!piece) return QRect(ringRoom, ringRoom, 1, int(lineHeight_));
    const int local = std::clamp(position - piece->start, 0, piece->length);
    QTextLine line = piece->layout->lineForTextPosition(local);
    // A position that would fall on the line set aside, which lies far below, is taken to the last
    // line shown.
    if (!line.isValid() || line.lineNumber() >= piece->lineCount) line = piece->layout->lineAt(piece->lineCount - 1);
    const double x = line.cursorToX(local);
    // At the end of a line no character follows, so the rectangle is 1 wide. In right-to-left text
    // the next edge lies to the left, hence the minimum and the absolute value below: edges 40 and
    // 32 give a left of 32 and a width of 8.
    const double next = local < line.textStart() + line.textLength() ? line.cursorToX(local + 1) : x + 1;
    const double top = ringRoom + (piece->firstLine + line.lineNumber()) * lineHeight_;
    return QRectF(ringRoom + std::min(x, next), top, std::max(1.0, std::abs(next - x)), lineHeight_).toAlignedRect();
}

int NembitReadingText::positionAt(QPointF point) const {
    if (text_.isEmpty()) return 0;
    const int line = std::max(0, int(std::floor((point.y() - ringRoom) / lineHeight_)));
    const Piece* piece = pieceOfLine(line);
    if (!piece) return 0;
    // Above the text means its very start, whatever the x.
    if (point.y() < ringRoom && piece->firstLine == 0) return 0;
    // Below the text pieceOfLine gives the last piece, and the line is held to that piece's last
    // one.
    const int inPiece = std::clamp(line - piece->firstLine, 0, piece->lineCount - 1);
    const QTextLine shown = piece->layout->lineAt(inPiece);
    const int local = std::min(shown.xToCursor(point.x() - ringRoom), piece->length);
    return piece->start + local;
}

// Start and end, as text positions, of the shown line that holds `position`. A paragraph break is
// not part of the range; asked about a break, it gives the line the break ends.
std::pair<int, int> NembitReadingText::lineAround(int position) const {
    const Piece* piece = pieceAt(position);
    if (!piece) return {0, 0};
    const int local = std::clamp(position - piece->start, 0, piece->length);
    QTextLine line = piece->layout->lineForTextPosition(local);
    if (!line.isValid() || line.lineNumber() >= piece->lineCount) line = piece->layout->lineAt(piece->lineCount - 1);
    const int start = piece->start + line.textStart();
    return {start, std::min(start + line.textLength(), piece->start + piece->length)};
}

// ---- Painting

void NembitReadingText::paintEvent(QPaintEvent* event) {
    atShownWidth();
    if (laidWidth_ < 0) return;
    const double height = lineHeight_;
    const QRect exposed = event->rect();
    const int lastLine = int(std::floor((exposed.bottom() - ringRoom) / height));
    // Limited in time, so a jump far down may find its lines not laid out yet. What is missing
    // stays blank in this pass, and the timer started below lays it out and repaints it.
    layOutTo(lastLine, -1, kPaintBudgetMs);
    if (!complete_ && !layOutLater_.isActive()) layOutLater_.start(0, this);
    if (pieces_.empty()) return;
    QPainter painter(this);
    painter.setPen(colour_->current());
    const int selectionStart = std::min(anchor_, caret_), selectionEnd = std::max(anchor_, caret_);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    const int firstLine = std::max(0, int(std::floor((exposed.top() - ringRoom) / height)));
    // Finds the piece that holds the first exposed line, so pieces above it cost no drawing.
    auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), firstLine,
                                  [](int l, const Piece& p) { return l < p.firstLine; });
    if (piece != pieces_.begin()) --piece;
    for (; piece != pieces_.end() && piece->firstLine <= lastLine; ++piece) {
        const QPointF origin(ringRoom, ringRoom + piece->firstLine * height);
        QList<QTextLayout::FormatRange> selections;
        // The selection is cut to this piece and made local to its layout. For a selection of 100
        // to 2000 and a piece of 1450 characters starting at 1450, that gives 0 to 550.
        const int from = std::max(selectionStart, piece->start) - piece->start;
        const int to = std::min(selectionEnd, piece->start + piece->length) - piece->start;
        if (to > from) selections.append({from, to - from, selected});
        // Ends with the piece's own last line, which keeps the line set aside far below from being
        // drawn.
        const QRectF clip = QRectF(0, origin.y(), width(), piece->lineCount * height).intersected(exposed);
        piece->layout->draw(&painter, origin, selections, clip);
        if (caretShown_ && hasFocus() && caret_ >= piece->start && caret_ <= piece->start + piece->length &&
            &*piece == pieceAt(caret_))
            piece->layout->drawCursor(&painter, origin, caret_ - piece->start, 1);
    }
}

// ---- Selecting

QString NembitReadingText::selectedText() const {
    const int from = std::min(anchor_, caret_), to = std::max(anchor_, caret_);
    return text_.mid(from, to - from);
}

void NembitReadingText::select(int anchor, int caret) {
    const int size = int(text_.size());
    const int oldAnchor = anchor_, oldCaret = caret_;
    anchor_ = std::clamp(anchor, 0, size);
    caret_ = std::clamp(caret, 0, size);
    // A selection set from outside starts a new column for moving up and down.
    goalX_ = -1;
    selectionChanged(oldAnchor, oldCaret);
}

// Leaves goalX_ to the callers: up and down need it kept from one key to the next, other moves
// clear it.
void NembitReadingText::moveCaret(int position, bool keepAnchor) {
    const int oldAnchor = anchor_, oldCaret = caret_;
    caret_ = std::clamp(position, 0, int(text_.size()));
    if (!keepAnchor) anchor_ = caret_;
    selectionChanged(oldAnchor, oldCaret);
}

// Runs after anchor_ and caret_ have changed, with the old values handed in, to repaint and to
// tell screen readers. Nothing happens if both ends stayed where they were.
void NembitReadingText::selectionChanged(int oldAnchor, int oldCaret) {
    if (oldAnchor == anchor_ && oldCaret == caret_) return;
    caretShown_ = true;
    // Restarted with the caret shown, so it stays visible while it moves. The flash time covers
    // shown and hidden together, so a phase is half of it: 1000 ms gives 500.
    if (hasFocus()) blink_.start(std::max(100, QGuiApplication::styleHints()->cursorFlashTime() / 2), this);
    // What changed lies between the lowest and the highest of the old and the new ends.
    const int from = std::min({oldAnchor, oldCaret, anchor_, caret_});
    const int to = std::max({oldAnchor, oldCaret, anchor_, caret_});
    const QRect top = characterRect(from), bottom = characterRect(to);
    update(QRect(0, top.top(), width(), bottom.bottom() - top.top() + 1));
    if (!QAccessible::isActive()) return;
    // A selection that has just gone is reported as a selection change too; a plain caret event is
    // for moves with nothing selected before or after.
    if (anchor_ != caret_ || oldAnchor != oldCaret) {
        QAccessibleTextSelectionEvent event(this, std::min(anchor_, caret_), std::max(anchor_, caret_));
        event.setCursorPosition(caret_);
        QAccessible::updateAccessibility(&event);
    } else {
        QAccessibleTextCursorEvent event(this, caret_);
        QAccessible::updateAccessibility(&event);
    }
}

void NembitReadingText::copySelection() const {
    // With nothing selected, the clipboard keeps what it has.
    if (anchor_ != caret_) QGuiApplication::clipboard()->setText(selectedText());
}

// Finds the next start of a word after the position, or the previous one before it for a negative
// direction. In "one  two", going forward from 0 gives 5: the boundaries around the spaces are
// passed over, as no word starts there. With no more words, the end or the start of the text is
// the answer.
int NembitReadingText::wordStart(int position, int direction) const {
    // Words are looked for near the caret, a window at a time.
    const int size = int(text_.size());
    int at = position;
    while (direction > 0 ? at < size : at > 0) {
        const int from = std::max(0, direction > 0 ? at : at - 4096);
        const int to = std::min(size, direction > 0 ? at + 4096 : at);
        const QString window = text_.mid(from, to - from);
        QTextBoundaryFinder words(QTextBoundaryFinder::Word, window);
        words.setPosition(at - from);
        for (qsizetype b = direction > 0 ? words.toNextBoundary() : words.toPreviousBoundary(); b >= 0;
             b = direction > 0 ? words.toNextBoundary() : words.toPreviousBoundary()) {
            const int found = from + int(b);
            if ((words.boundaryReasons() & QTextBoundaryFinder::StartOfItem) || found == 0 || found == size)
                return found;
        }
        // No word starts in this window, so the search goes on from its far edge; each turn moves
        // `at`, which ends the loop.
        const int next = direction > 0 ? to : from;
        if (next == at) break;
        at = next;
    }
    return direction > 0 ? size : 0;
}

std::pair<int, int> NembitReadingText::wordAround(int position) const {
    const int from = std::max(0, position - 256);
    const QString window = text_.mid(from, std::min<qsizetype>(text_.size(), position + 256) - from);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, window);
    words.setPosition(position - from);
    int start = position - from, end = start;
    // At the start of a word the position itself is kept, since stepping back would land in what
    // comes before. In "one two", position 5 steps back to 4 and on to 7, which gives {4, 7}.
    if (!words.isAtBoundary() || !(words.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
        start = int(std::max<qsizetype>(0, words.toPreviousBoundary()));
    // Looking for the start moved the finder, so it is put back before looking for the end.
    words.setPosition(position - from);
    end = int(words.toNextBoundary());
    if (end < 0) end = int(window.size());
    return {from + start, from + end};
}

void NembitReadingText::keyPressEvent(QKeyEvent* event) {
    const int size = int(text_.size());
    // Taken before the caret moves, as the moves in the table below are worked out from the line
    // it is on now.
    const auto line = lineAround(caret_);
    const bool lastOfParagraph = line.second == size || isParagraphEnd(text_[line.second]);
    // The end of a line that wrapped is before the space it wrapped at.
    const int lineEnd = !lastOfParagraph && line.second > line.first && text_[line.second - 1].isSpace()
                            ? line.second - 1
                            : line.second;
    const auto byLine = [&](int lines) {
        const QRect now = characterRect(caret_);
        // The first move up or down notes the caret's x, and later ones aim for it, so passing
        // through a short line does not lose the column. The y goes from the middle of one line to
        // the middle of another.
        if (goalX_ < 0) goalX_ = now.left();
        return positionAt(QPointF(goalX_, now.center().y() + lines * lineHeight_));
    };
    // Steps over whole characters as the reader sees them, so a letter with its accents, or a
    // character of two code units, is not split. A window of 32 code units to each side is
    // searched; with no boundary there the caret stays.
    const auto grapheme = [&](int direction) {
        const int from = std::max(0, caret_ - 32);
        const QString window = text_.mid(from, std::min(size, caret_ + 32) - from);
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, window);
        characters.setPosition(caret_ - from);
        const qsizetype b = direction > 0 ? characters.toNextBoundary() : characters.toPreviousBoundary();
        return b < 0 ? caret_ : from + int(b);
    };
    // The page the view is shown in, for Page Up and Page Down.
    const auto pageLines = [&] {
        const int shown = visibleRegion().boundingRect().height();
        // One line less than fits, so a line of the old page stays in view: 400 visible at a
        // height of 20 moves by 19. It moves by at least one.
        return std::max(1, int(shown / lineHeight_) - 1);
    };
    // One row for each kind of move, with the key that moves the caret and the key that extends
    // the selection. `to` is a function so that its target is worked out for the matching row
    // alone, which matters as it may lay out text.
    struct Move {
        QKeySequence::StandardKey move, extend;
        std::function<int()> to;
        bool keepsGoal;
    };
    const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, [&] { return grapheme(1); }, false},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, [&] { return grapheme(-1); }, false},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, [&] { return wordStart(caret_, 1); }, false},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, [&] { return wordStart(caret_, -1); },
         false},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, [&] { return line.first; }, false},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, [&] { return lineEnd; }, false},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, [] { return 0; }, false},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, [&] { return size; }, false},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine,
         [&] { return lastOfParagraph && line.second == size ? size : byLine(1); }, true},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine,
         [&] { return line.first == 0 ? 0 : byLine(-1); }, true},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, [&] { return byLine(pageLines()); }, true},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, [&] { return byLine(-pageLines()); },
         true},
    };
    if (event->matches(QKeySequence::Copy)) return copySelection();
    if (event->matches(QKeySequence::SelectAll)) return select(0, size);
    for (const Move& m : moves) {
        const bool extend = event->matches(m.extend);
        if (!extend && !event->matches(m.move)) continue;
        // Cleared before m.to() runs; rows that go up or down keep it for byLine.
        if (!m.keepsGoal) goalX_ = -1;
        moveCaret(m.to(), extend);
        return;
    }
    // Other keys are passed on to the parent widgets.
    event->ignore();
}

void NembitReadingText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const int at = positionAt(event->position());
    // The timer runs from a double click, so a press while it is active is the third click.
    if (tripleClick_.isActive()) {
        // A third click takes the paragraph.
        tripleClick_.stop();
        const auto p = std::find_if(paragraphs_.begin(), paragraphs_.end(),
                                    [at](const Paragraph& q) { return at >= q.start && at <= q.end; });
        // The end of a paragraph counts as inside it, so a click after its last character still
        // takes it, without its break.
        if (p != paragraphs_.end()) select(p->start, p->end);
        return;
    }
    dragging_ = true;
    // With Shift the old anchor stays and the selection reaches to the click; without it, both
    // ends meet there and dragging extends from that point.
    moveCaret(at, event->modifiers() & Qt::ShiftModifier);
    goalX_ = -1;
}

void NembitReadingText::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    moveCaret(positionAt(event->position()), true);
}

void NembitReadingText::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // Cleared even when nothing was selected, so later moves do not extend the selection.
    dragging_ = false;
    // Selected with the pointer, it is the desktop's primary selection too.
    if (anchor_ != caret_ && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

void NembitReadingText::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    const auto [start, end] = wordAround(positionAt(event->position()));
    select(start, end);
    // Opens the time in which one more press takes the paragraph; see mousePressEvent.
    tripleClick_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this);
}

void NembitReadingText::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    caretShown_ = true;
    blink_.start(std::max(100, QGuiApplication::styleHints()->cursorFlashTime() / 2), this);
    update(characterRect(caret_).adjusted(-2, 0, 2, 0));
}

void NembitReadingText::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    blink_.stop();
    // Only the caret goes; the selection stays and is still painted.
    caretShown_ = false;
    update(characterRect(caret_).adjusted(-2, 0, 2, 0));
}

void NembitReadingText::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const auto shortcut = [](QKeySequence::StandardKey key) {
        // What follows a tab in a menu text is shown in the shortcut column; it binds no key, and
        // the keys themselves are handled in keyPressEvent.
        return u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
    };
    QAction* copy = menu.addAction(tr("&Copy") + shortcut(QKeySequence::Copy), this, [this] { copySelection(); });
    copy->setEnabled(anchor_ != caret_);
    menu.addSeparator();
    menu.addAction(tr("Select All") + shortcut(QKeySequence::SelectAll), this, [this] { select(0, int(text_.size())); });
    menu.exec(event->globalPos());
}

// ---- Screen readers

namespace {

// Answers a screen reader's questions about text, caret, selection and lines straight from the
// view. Offsets here are the view's own text positions, so they need no conversion; it keeps no
// state that could fall behind.
class ReadingAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReadingAccessible(NembitReadingText* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // Qt finds the text methods below through this cast alone.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return view()->plainText();
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (index != 0 || view()->anchor() == view()->caret()) return;
        *startOffset = std::min(view()->anchor(), view()->caret());
        *endOffset = std::max(view()->anchor(), view()->caret());
    }
    int selectionCount() const override { return view()->anchor() == view()->caret() ? 0 : 1; }
    // The view holds one selection, so adding one replaces what was there.
    void addSelection(int startOffset, int endOffset) override { view()->select(startOffset, endOffset); }
    // Drops the selection and leaves the caret where it is.
    void removeSelection(int) override { view()->select(view()->caret(), view()->caret()); }
    void setSelection(int, int startOffset, int endOffset) override { view()->select(startOffset, endOffset); }
    int cursorPosition() const override { return view()->caret(); }
    void setCursorPosition(int position) override { view()->select(position, position); }
    QString text(int startOffset, int endOffset) const override {
        return view()->plainText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(view()->plainText().size()); }
    QRect characterRect(int offset) const override {
        const QRect r = view()->characterRect(offset);
        // Accessible rectangles are in screen coordinates, while the view's are its own;
        // offsetAtPoint converts the other way.
        return QRect(view()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override { return view()->positionAt(view()->mapFromGlobal(point)); }
    void scrollToSubstring(int startIndex, int endIndex) override {
        const QRect r = view()->characterRect(startIndex).united(view()->characterRect(endIndex));
        for (QWidget* up = view()->parentWidget(); up; up = up->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(up);
            if (area && area->widget() && area->widget()->isAncestorOf(view())) {
                const QPoint at = view()->mapTo(area->widget(), r.center());
                // Works from the middle, with half the size plus 8 as margin: a rectangle of 100
                // by 20 asks for 58 to the sides and 18 above and below. The nearest scroll area
                // that holds the view is the one moved.
                area->ensureVisible(at.x(), at.y(), r.width() / 2 + 8, r.height() / 2 + 8);
                return;
            }
        }
    }
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return QString();
    }

    // Lines are the lines shown; the rest as any text reads.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override {
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAtOffset(offset, type, startOffset, endOffset);
        return lineText(view()->lineAround(offset), startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override {
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textBeforeOffset(offset, type, startOffset, endOffset);
        const auto line = view()->lineAround(offset);
        if (line.first == 0) return none(startOffset, endOffset);
        // The position just before this line lies in the line above, or on the break that ends it,
        // which lineAround gives to that same line.
        return lineText(view()->lineAround(line.first - 1), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override {
        if (type != QAccessible::LineBoundary)
            return QAccessibleTextInterface::textAfterOffset(offset, type, startOffset, endOffset);
        const auto line = view()->lineAround(offset);
        const int size = characterCount();
        int next = line.second;
        // Past the break at the paragraph's end.
        if (next < size && isParagraphEnd(view()->plainText()[next])) ++next;
        if (next >= size || next == line.first) return none(startOffset, endOffset);
        return lineText(view()->lineAround(next), startOffset, endOffset);
    }

private:
    NembitReadingText* view() const { return static_cast<NembitReadingText*>(widget()); }
    QString lineText(std::pair<int, int> line, int* startOffset, int* endOffset) const {
        *startOffset = line.first;
        *endOffset = line.second;
        return view()->plainText().mid(line.first, line.second - line.first);
    }
    // Offsets of -1 tell the caller that there is no such line, unlike a blank line, which has
    // real offsets.
    static QString none(int* startOffset, int* endOffset) {
        *startOffset = *endOffset = -1;
        return QString();
    }
};

// Makes the interface for this class alone; null for any other leaves Qt to look elsewhere.
QAccessibleInterface* readingFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(NembitReadingText::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new ReadingAccessible(static_cast<NembitReadingText*>(object));
    return nullptr;
}

} // namespace

} // namespace nembit
