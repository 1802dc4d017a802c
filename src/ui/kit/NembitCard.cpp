/*
 * Wraps one widget in a padded layout and paints the panel behind it.
 */
#include "ui/kit/NembitCard.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitTheme.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace nembit {

NembitCard::NembitCard(QWidget* content, double padding, bool hasBorder, QWidget* parent)
    : QWidget(parent), content_(content), hasBorder_(hasBorder) {
    auto* layout = new QVBoxLayout(this);
    // Layout margins are whole pixels, so a padding of 12.5 becomes 13.
    const int p = int(std::lround(padding));
    layout->setContentsMargins(p, p, p, p);
    // The layout makes the card the parent of `content`, which is then deleted together with the
    // card.
    layout->addWidget(content);
}

void NembitCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    NembitPainting::box(painter, rect(), NembitPainting::panelRadius, NembitTheme::surface(), NembitTheme::rule(),
                        hasBorder_ ? 1 : 0);
}

} // namespace nembit
