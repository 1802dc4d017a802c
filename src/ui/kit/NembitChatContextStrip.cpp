/*
 * Paints a full-width background with a one-pixel rule at its bottom and lays a single notice on
 * it, with margins that keep the notice clear of the rule.
 */
#include "ui/kit/NembitChatContextStrip.h"

#include "ui/kit/NembitTheme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace nembit {

NembitChatContextStrip::NembitChatContextStrip(const QString& text, NembitNotice::Tone tone,
                                               const std::optional<QString>& systemImage, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    notice_ = new NembitNotice(text, tone, systemImage, nullptr, this);
    layout->addWidget(notice_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void NembitChatContextStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
    // Comes after the background, which would cover it; in a strip 40 high it fills y from 39 to
    // 40.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), NembitTheme::rule().current());
}

} // namespace nembit
