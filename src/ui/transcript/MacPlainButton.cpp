/*
 * A button without a face of its own, which shows the widgets put in its row and takes its size
 * from them.
 */
#include "ui/transcript/MacPlainButton.h"

#include <QHBoxLayout>

namespace nembit {

MacPlainButton::MacPlainButton(QWidget* parent) : QAbstractButton(parent) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(8);
    setCursor(Qt::PointingHandCursor);
}

void MacPlainButton::addContent(QWidget* content) {
    // The press falls through to the button; otherwise the content would be its target.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    row_->addWidget(content);
}

QSize MacPlainButton::sizeHint() const { return row_->sizeHint(); }
QSize MacPlainButton::minimumSizeHint() const { return row_->minimumSize(); }

void MacPlainButton::paintEvent(QPaintEvent*) {}

} // namespace nembit
