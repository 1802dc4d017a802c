#include "ui/transcript/EditorField.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace nembit {

namespace {
// Between the frame and the text. The editor is placed by hand, not by a layout: a widget with a layout is
// measured by its layout, which knows nothing of the text's lines.
const QMargins kInside(8, 8, 8, 8);

// What the break before a paragraph stands for in the text: a line end (none set), a space, or nothing.
constexpr int kStandsFor = QTextFormat::UserProperty + 0x4E42;
enum Stands { lineEnd = 0, space = 1, nothing = 2 };

// A line longer than this is held as paragraphs of a few sentences, each at most so long.
constexpr int kLongLine = 3000;
constexpr int kShortestParagraph = 500;
constexpr int kLongestParagraph = 1500;

bool breaksLine(QChar c) { return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator; }
bool endsSentence(QChar c) { return c == u'.' || c == u'?' || c == u'!' || c == u'\u2026'; }
bool endsSentenceUnspaced(QChar c) { return c == u'\u3002' || c == u'\uFF01' || c == u'\uFF1F'; }
// A quote or bracket that may close a sentence before its space.
bool closes(QChar c) { return c == u'"' || c == u'\'' || c == u'\u201D' || c == u'\u2019' || c == u')'; }

struct SoftBreak {
    // A space that becomes the break, or the character the break comes before.
    int at;
    Stands stands;
};

// Where a long line is cut into paragraphs: after a sentence where one ends, else at a space, else (in a
// text without spaces) after a sentence or where a line may break.
std::vector<SoftBreak> softBreaks(const QString& text) {
    std::vector<SoftBreak> out;
    const int size = int(text.size());
    int lineStart = 0;
    for (int end = 0; end <= size; ++end) {
        if (end < size && !breaksLine(text[end])) continue;
        for (int from = lineStart; end - lineStart > kLongLine && end - from > kLongestParagraph;) {
            const int first = from + kShortestParagraph, last = from + kLongestParagraph;
            std::optional<SoftBreak> cut;
            for (int j = first; j < last && !cut; ++j)
                if (text[j] == u' ' && (endsSentence(text[j - 1]) || (endsSentence(text[j - 2]) && closes(text[j - 1]))))
                    cut = SoftBreak{j, space};
            for (int j = last - 1; j >= first && !cut; --j)
                if (text[j] == u' ') cut = SoftBreak{j, space};
            for (int j = first; j < last && !cut; ++j)
                if (endsSentenceUnspaced(text[j - 1])) cut = SoftBreak{j, nothing};
            if (!cut) {
                QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text.mid(first, last - first));
                if (const qsizetype b = breaks.toNextBoundary(); b > 0 && b < last - first)
                    cut = SoftBreak{first + int(b), nothing};
            }
            if (!cut) break;
            out.push_back(*cut);
            from = cut->at + (cut->stands == space ? 1 : 0);
        }
        lineStart = end + 1;
    }
    return out;
}

// The field's editor: a line typed starts a paragraph that stands for a line end, and what is copied or
// dragged is the text as the field gives it.
class ParagraphEdit final : public QPlainTextEdit {
public:
    explicit ParagraphEdit(EditorField* field) : QPlainTextEdit(field), field_(field) {}

protected:
    QMimeData* createMimeDataFromSelection() const override {
        const QTextCursor cursor = textCursor();
        auto* data = new QMimeData;
        data->setText(field_->textBetween(cursor.selectionStart(), cursor.selectionEnd()));
        return data;
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (isReadOnly() || !event->matches(QKeySequence::InsertParagraphSeparator))
            return QPlainTextEdit::keyPressEvent(event);
        QTextCursor cursor = textCursor();
        QTextBlockFormat format = cursor.blockFormat();
        format.clearProperty(kStandsFor);
        cursor.insertBlock(format);
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
    }

private:
    EditorField* field_;
};

} // namespace

EditorField::EditorField(const QString& text, int minHeight, QWidget* parent) : QWidget(parent) {
    setMinimumHeight(minHeight);
    editor_ = new ParagraphEdit(this);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setTabChangesFocus(true);
    fill(text);
    connect(editor_, &QPlainTextEdit::textChanged, this, &EditorField::textChanged);
    // What the text takes changes when its lines do (the editor says when their number changes); its width is
    // the field's, which the layout gives.
    connect(editor_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { textChangedSize(); });
    restyle();
}

void EditorField::setGrowsWithText(int roomBelow) {
    roomBelow_ = roomBelow;
    updateGeometry();
}

QWidget* EditorField::page() const {
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget() && area->widget()->isAncestorOf(this))
            return area->viewport();
    return nullptr;
}

void EditorField::textChangedSize() {
    if (roomBelow_ < 0 || width() <= 0) return;
    if (heightForWidth(width()) != height()) updateGeometry();
}

int EditorField::textHeight(int width, int limit) const {
    const QTextDocument* document = editor_->document();
    const QFont font = document->defaultFont();
    if (measured_.width == width && measured_.limit == limit && measured_.revision == document->revision() &&
        measured_.font == font)
        return measured_.height;
    // Laid out as the editor lays out its blocks, line by line at the width its text gets.
    const qreal margin = document->documentMargin();
    const qreal lineWidth = std::max<qreal>(1, width - 2 * margin);
    QTextOption option = document->defaultTextOption();
    // The editor shows its last line whole only with the margin under it and one pixel more.
    qreal height = 2 * margin + 1;
    for (QTextBlock block = document->begin(); block.isValid() && height <= limit; block = block.next()) {
        QTextLayout layout(block.text(), font);
        layout.setTextOption(option);
        layout.beginLayout();
        int lines = 0;
        // A long paragraph is laid out only as far as the limit: no line is made past it.
        while (height <= limit) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLeadingIncluded(true);
            line.setLineWidth(lineWidth);
            height += line.height();
            if (line.leading() < 0) height += std::ceil(line.leading());
            ++lines;
        }
        layout.endLayout();
        if (lines == 0) height += QFontMetricsF(font).height();
    }
    measured_ = {width, limit, document->revision(), font, int(std::ceil(height))};
    return measured_.height;
}

bool EditorField::hasHeightForWidth() const { return roomBelow_ >= 0; }

int EditorField::heightForWidth(int width) const {
    if (roomBelow_ < 0) return QWidget::heightForWidth(width);
    const QMargins m = kInside;
    const int chrome = m.top() + m.bottom() + 2 * editor_->frameWidth();
    int limit = std::numeric_limits<int>::max() / 2;
    if (QWidget* shown = page()) limit = shown->height() - roomBelow_;
    const int text = textHeight(width - m.left() - m.right() - 2 * editor_->frameWidth(), limit - chrome);
    return std::max(std::min(text + chrome, limit), minimumHeight());
}

QSize EditorField::minimumSizeHint() const {
    return editor_->minimumSizeHint().grownBy(kInside).expandedTo(QSize(0, minimumHeight()));
}

QSize EditorField::sizeHint() const {
    QSize hint = editor_->sizeHint().grownBy(kInside);
    if (roomBelow_ < 0) return hint;
    hint.setHeight(heightForWidth(width() > 0 ? width() : hint.width()));
    return hint;
}

void EditorField::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    editor_->setGeometry(rect().marginsRemoved(kInside));
    // A layout that asks only for the size it would like gets the height for this width on its next pass.
    if (event->oldSize().width() != width()) textChangedSize();
}

bool EditorField::eventFilter(QObject* watched, QEvent* event) {
    // A taller or shorter page gives a long text more or less room.
    if (watched == watchedPage_ && event->type() == QEvent::Resize) updateGeometry();
    return QWidget::eventFilter(watched, event);
}

QString EditorField::text() const { return textBetween(0, editor_->document()->characterCount() - 1); }

QString EditorField::textBetween(int from, int to) const {
    QString out;
    const QTextDocument* document = editor_->document();
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int start = block.position();
        // The break before this paragraph.
        if (start > from) switch (block.blockFormat().intProperty(kStandsFor)) {
            case space: out += u' '; break;
            case nothing: break;
            default: out += u'\n'; break;
            }
        const QString line = block.text();
        const int a = std::max(0, from - start), b = std::min(int(line.size()), to - start);
        if (b > a) out += QStringView(line).mid(a, b - a);
    }
    // As a plain text document gives its text.
    for (QChar& c : out) {
        if (c == QChar::Nbsp) c = u' ';
        else if (c == QChar::LineSeparator) c = u'\n';
    }
    return out;
}

void EditorField::setText(const QString& text) {
    if (text != this->text()) fill(text);
}

void EditorField::fill(const QString& text) {
    const std::vector<SoftBreak> breaks = softBreaks(text);
    if (breaks.empty()) return editor_->setPlainText(text);
    // The text with a line end at each break, and where each break falls in the document, which counts a
    // Windows line end as one.
    QString shown;
    shown.reserve(text.size() + qsizetype(breaks.size()));
    std::vector<int> at;
    std::size_t next = 0;
    for (int i = 0, position = 0; i < int(text.size()); ++i, ++position) {
        if (next < breaks.size() && breaks[next].at == i) {
            shown += u'\n';
            at.push_back(position);
            if (breaks[next++].stands == space) continue;
            ++position;
        }
        shown += text[i];
        if (text[i] == u'\r' && i + 1 < int(text.size()) && text[i + 1] == u'\n') shown += text[++i];
    }
    editor_->setPlainText(shown);
    // Marked as one change that is not undone, so the paragraphs are laid out only as they show.
    QTextDocument* document = editor_->document();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (std::size_t k = 0; k < at.size(); ++k) {
        const QTextBlock block = document->findBlock(at[k] + 1);
        QTextBlockFormat format = block.blockFormat();
        format.setProperty(kStandsFor, int(breaks[k].stands));
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
    document->setUndoRedoEnabled(true);
}

void EditorField::restyle() {
    NembitTypeModifier(NembitTypeSpec::reading).apply(editor_);
    QPalette p = editor_->palette();
    p.setColor(QPalette::Text, NembitTheme::ink());
    p.setColor(QPalette::Base, Qt::transparent);
    editor_->setPalette(p);
    updateGeometry();
}

void EditorField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (appearance_.changed(event)) restyle();
}

void EditorField::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* shown = roomBelow_ < 0 ? nullptr : page();
    if (shown == watchedPage_) return;
    if (watchedPage_) watchedPage_->removeEventFilter(this);
    watchedPage_ = shown;
    if (shown) shown->installEventFilter(this);
    updateGeometry();
}

void EditorField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    NembitPainting::box(painter, rect(), 3, NembitTheme::surface(), NembitTheme::outline(), 1);
}

} // namespace nembit
