/*
 * Draws a small arrow in tertiary ink, centred in a widget of fixed size. The preferred size is
 * worked out from the body type size, so the arrow keeps step with text set in that style.
 */
#include "ui/kit/NembitChevron.h"

#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QPainter>

namespace nembit {

NembitChevron::NembitChevron(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    NembitAccessibility::install();
}

QSize NembitChevron::sizeHint() const {
    const int size = NembitPainting::symbolSize(NembitTypeSpec::body.size, true);
    return {size, size};
}

void NembitChevron::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The shorter side sets the symbol's size and the rest is split evenly: a widget 20 wide and
    // 12 high asks for a 12 symbol and places it at x = 4, y = 0.
    const int size = std::min(width(), height());
    painter.drawPixmap(QPointF((width() - size) / 2.0, (height() - size) / 2.0),
                       NembitSymbol::pixmap(QStringLiteral("chevron.right"), NembitTheme::inkTertiary(), size,
                                            devicePixelRatioF()));
}

} // namespace nembit
