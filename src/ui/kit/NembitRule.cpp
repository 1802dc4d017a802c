#include "ui/kit/NembitRule.h"

#include "ui/kit/NembitTheme.h"

#include <QPainter>

#include <algorithm>

namespace nembit {

NembitRule::NembitRule(double inset, QWidget* parent) : QWidget(parent), inset_(inset) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QRectF NembitRule::lineRect(double width) const {
    // The clamps keep a rule narrower than its inset empty, not negative: width 10 with inset 16
    // gives x 10 and width 0.
    return {std::min(inset_, width), 0, std::max(0.0, width - inset_), 1};
}

void NembitRule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QRectF line = lineRect(width());
    // At width 100 with inset 16 this fills 0 to 84, leaving the gap on the right.
    if (rtl) line.moveLeft(0);
    painter.fillRect(line, NembitTheme::rule().current());
}

} // namespace nembit
