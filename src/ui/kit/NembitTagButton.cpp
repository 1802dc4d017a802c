/*
 * Wraps an unselected tag in a button: the tag does the drawing and gives the size, and the button
 * takes the clicks and carries the accessible name.
 */
#include "ui/kit/NembitTagButton.h"

#include "ui/kit/NembitTag.h"

#include <QEvent>
#include <QHBoxLayout>

namespace nembit {

NembitTagButton::NembitTagButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tag_ = new NembitTag(text, std::nullopt, false, std::nullopt, this);
    // Lets presses fall through to the button, which the tag covers.
    tag_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(tag_);
}

QSize NembitTagButton::sizeHint() const { return tag_->sizeHint(); }

// Empty because the child tag paints itself; QAbstractButton leaves this method pure virtual.
void NembitTagButton::paintEvent(QPaintEvent*) {}

void NembitTagButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) tag_->setEnabled(isEnabled());
}

} // namespace nembit
