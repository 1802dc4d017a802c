/*
 * A clickable row that takes its size from its layout and leaves all drawing to the widgets inside
 * it.
 */
#include "ui/transcript/TranscriptPlainButton.h"

#include <QHBoxLayout>

namespace nembit {

TranscriptPlainButton::TranscriptPlainButton(QWidget* parent) : QAbstractButton(parent) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(8);
    setCursor(Qt::PointingHandCursor);
}

void TranscriptPlainButton::addContent(QWidget* content) {
    // Without this the content would receive the mouse events itself instead of the button.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    row_->addWidget(content);
}

QSize TranscriptPlainButton::sizeHint() const { return row_->sizeHint(); }
QSize TranscriptPlainButton::minimumSizeHint() const { return row_->minimumSize(); }

// QAbstractButton leaves this pure virtual, so an empty body is needed to draw nothing.
void TranscriptPlainButton::paintEvent(QPaintEvent*) {}

} // namespace nembit
