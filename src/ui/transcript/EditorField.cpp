#include "ui/transcript/EditorField.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"

#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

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
    restyle();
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

void EditorField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    NembitPainting::box(painter, rect(), 3, NembitTheme::surface(), NembitTheme::outline(), 1);
}

} // namespace nembit
