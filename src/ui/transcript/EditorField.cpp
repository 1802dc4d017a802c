#include "ui/transcript/EditorField.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace nembit {

namespace {
// Between the frame and the text. The editor is placed by hand, not by a layout: a widget with a layout is
// measured by its layout, which knows nothing of the text's lines.
const QMargins kInside(8, 8, 8, 8);
} // namespace

EditorField::EditorField(const QString& text, int minHeight, QWidget* parent) : QWidget(parent) {
    setMinimumHeight(minHeight);
    editor_ = new QPlainTextEdit(this);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setTabChangesFocus(true);
    editor_->setPlainText(text);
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

QString EditorField::text() const { return editor_->toPlainText(); }

void EditorField::setText(const QString& text) {
    if (text != editor_->toPlainText()) editor_->setPlainText(text);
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
