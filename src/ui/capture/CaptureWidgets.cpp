#include "ui/capture/CaptureWidgets.h"

#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitTheme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>

namespace nembit {

PaperPanel::PaperPanel(QWidget* parent) : QWidget(parent) {}

void PaperPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
}

PlainButton::PlainButton(QWidget* content, QWidget* parent) : QAbstractButton(parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    if (content) row_->addWidget(content);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PlainButton::sizeHint() const { return row_->sizeHint(); }
QSize PlainButton::minimumSizeHint() const { return row_->minimumSize(); }

void PlainButton::paintEvent(QPaintEvent*) {}

void PlainButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(NembitButtonStyle::opacity(isEnabled(), false));
        setGraphicsEffect(effect);
    }
    QAbstractButton::changeEvent(event);
}

} // namespace nembit
