/*
 * Wraps a content widget in even padding, paints a rounded box in the theme's surface colour
 * behind it and adds a drop shadow as a graphics effect.
 */
#include "ui/kit/NembitSheetModifier.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitTheme.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace nembit {

QColor NembitSheetModifier::shadowColour() {
    // Asking for the light scheme by name makes the colour independent of the appearance in use,
    // so the constructor can set it once.
    QColor colour = NembitTheme::ink().in(NembitColorScheme::light);
    colour.setAlphaF(0.16f);
    return colour;
}

NembitSheetModifier::NembitSheetModifier(QWidget* content, double padding, QWidget* parent)
    : QWidget(parent), content_(content) {
    auto* layout = new QVBoxLayout(this);
    // Layout margins are whole numbers: a padding of 15.5 becomes 16.
    const int p = int(std::lround(padding));
    layout->setContentsMargins(p, p, p, p);
    // Adding the content to the layout makes it a child of this widget, which then owns it.
    layout->addWidget(content);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(shadowColour());
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);
}

void NembitSheetModifier::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    NembitPainting::box(painter, rect(), NembitPainting::panelRadius, NembitTheme::surface(), Qt::transparent, 0);
}

} // namespace nembit
