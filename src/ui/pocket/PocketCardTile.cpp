/*
 * Paints a rounded square with a credit card symbol in its middle, centred in the widget. The
 * setters store a value and ask for a repaint; paintEvent then draws everything afresh from the
 * look, the scale and the theme's current colours.
 */
#include "ui/pocket/PocketCardTile.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTheme.h"

#include <QPainter>

namespace nembit {

PocketCardTile::PocketCardTile(int size, Look look, QWidget* parent)
    : QWidget(parent), size_(size), look_(look),
      symbolColour_(look == Look::ink ? &NembitTheme::paper() : &NembitTheme::ink()) {
    // The tile scales up to 1.15 inside its own frame.
    const int frame = look == Look::ink ? int(size * 1.2) + 2 : size;
    // For a size of 40 the ink frame is 48 + 2 = 50, enough for the 46 of the largest scale.
    setFixedSize(frame, frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PocketCardTile::setSymbolColour(const NembitDynamicColour& colour) {
    if (symbolColour_ == &colour) return;
    // Only the address is kept, so the colour object must outlive the tile.
    symbolColour_ = &colour;
    update();
}

void PocketCardTile::setScale(double scale) {
    scale_ = scale;
    update();
}

void PocketCardTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.scale(scale_, scale_);
    const QRectF tile(-size_ / 2.0, -size_ / 2.0, size_, size_);
    const QPainterPath path = NembitPainting::rounded(tile, 3);
    if (look_ == Look::ink) {
        painter.fillPath(path, NembitTheme::ink().current());
    } else {
        painter.fillPath(path, NembitTheme::sunken().current());
        painter.setPen(QPen(NembitTheme::rule().current(), 1));
        // The pen straddles its path, so the half-unit inset keeps the whole hairline inside the
        // tile: at size 40 it runs from -19.5 to 19.5.
        painter.drawPath(NembitPainting::rounded(tile.adjusted(0.5, 0.5, -0.5, -0.5), 3));
    }
    const int symbol = look_ == Look::ink ? size_ / 2 + 2 : size_ / 2;
    const QPixmap pixmap = NembitSymbol::pixmap(QStringLiteral("creditcard"), symbolColour_->current(), symbol,
                                                devicePixelRatioF());
    painter.drawPixmap(QRectF(-symbol / 2.0, -symbol / 2.0, symbol, symbol), pixmap, pixmap.rect());
}

} // namespace nembit
