#include "ui/transcript/EditorField.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nembit {

EditorField::EditorField(const QString& text, int minHeight, QWidget* parent) : QWidget(parent) {
    setMinimumHeight(minHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    editor_ = new QPlainTextEdit(this);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setTabChangesFocus(true);
    editor_->setPlainText(text);
    layout->addWidget(editor_);
    connect(editor_, &QPlainTextEdit::textChanged, this, &EditorField::textChanged);
    // The lines the text wraps to change with the text and with the field's width.
    connect(editor_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { measureText(); });
    restyle();
}

void EditorField::setGrowsWithText(int roomBelow) {
    roomBelow_ = roomBelow;
    measureText();
}

QWidget* EditorField::page() const {
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget() && area->widget()->isAncestorOf(this))
            return area->viewport();
    return nullptr;
}

void EditorField::measureText() {
    if (roomBelow_ < 0) return;
    const QTextDocument* document = editor_->document();
    double lines = 2 * document->documentMargin();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines += document->documentLayout()->blockBoundingRect(block).height();
    const int height = int(std::ceil(lines));
    if (height == textHeight_) return;
    textHeight_ = height;
    updateGeometry();
}

QSize EditorField::sizeHint() const {
    QSize hint = QWidget::sizeHint();
    if (roomBelow_ < 0) return hint;
    const QMargins m = layout()->contentsMargins();
    int height = textHeight_ + m.top() + m.bottom() + 2 * editor_->frameWidth();
    if (QWidget* shown = page()) height = std::min(height, shown->height() - roomBelow_);
    hint.setHeight(std::max(height, minimumHeight()));
    return hint;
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
