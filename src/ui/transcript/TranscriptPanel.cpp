/*
 * Frames a content widget as a card with a painted shadow. The layout margins reserve room for the
 * shadow at the sides and below, plus the padding inside the card, and painting derives the card
 * from the same constants, so the two must change together.
 */
#include "ui/transcript/TranscriptPanel.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitSheetModifier.h"
#include "ui/kit/NembitTheme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace nembit {

TranscriptPanel::TranscriptPanel(QWidget* content, int padding, QWidget* parent)
    : QWidget(parent), content_(content), padding_(padding) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(shadowSide + padding, padding, shadowSide + padding, shadowBelow + padding);
    layout->addWidget(content);
}

// Replaces the left padding rather than adding to it, so repeated calls do not accumulate.
void TranscriptPanel::setLeadingPadding(int padding) {
    QMargins m = layout()->contentsMargins();
    m.setLeft(shadowSide + padding);
    layout()->setContentsMargins(m);
}

// A panel of 200 by 100 has a card of 184 by 80, starting at x 8 and y 0.
QRect TranscriptPanel::cardRect() const {
    return rect().adjusted(shadowSide, 0, -shadowSide, -shadowBelow);
}

void TranscriptPanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRect(event->rect());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Layers widening from the card, 8 points down, fading out: a blur of radius 16, drawn cheaply.
    const QRectF card = cardRect();
    const QColor shadow = NembitSheetModifier::shadowColour();
    constexpr int layers = 8;
    // The widest layer comes first, and overlaps darken towards the card. The largest grows by 8,
    // which just fills the side margin, and reaches 16 below the card, within the 20 reserved.
    for (int i = layers; i >= 1; --i) {
        QColor c = shadow;
        c.setAlphaF(float(shadow.alphaF() / layers * 0.9));
        painter.setBrush(c);
        const double grow = i * 1.0;
        painter.drawRoundedRect(card.translated(0, 8).adjusted(-grow, -grow, grow, grow), 2 + grow, 2 + grow);
    }
    NembitPainting::box(painter, card, NembitPainting::panelRadius, NembitTheme::surface(), Qt::transparent, 0);
}

} // namespace nembit
