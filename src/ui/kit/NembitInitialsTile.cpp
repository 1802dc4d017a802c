/*
 * Shows initials centred on a square tile with two looks: paper-coloured text on an ink fill when
 * active, ink text on a sunken fill with a thin outline when not. The text is a child widget that
 * is told its colour, while the tile paints the box itself from active_.
 */
#include "ui/kit/NembitInitialsTile.h"

#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace nembit {

// Exactly 28 still takes the smaller footnote style; only sizes above it use the label style.
const NembitTypeSpec& NembitInitialsTile::specFor(double size) {
    return size > 28 ? NembitTypeSpec::label : NembitTypeSpec::footnote;
}

NembitInitialsTile::NembitInitialsTile(const QString& initials, bool active, double size, QWidget* parent)
    : QWidget(parent), active_(active), size_(size) {
    // A widget has whole-number sides, so the side is rounded up to leave the box uncut: a size of
    // 28.5 gives a widget of 29 with a box of 28.5 painted in it.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    text_ = new NembitText(initials, specFor(size), active ? NembitTheme::onInk() : NembitTheme::ink(), this);
    text_->setWeight(600);
    text_->setSingleLine(true);
    text_->setMinimumScale(0.6);
    text_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(text_);
    NembitAccessibility::install();
}

void NembitInitialsTile::setActive(bool active) {
    active_ = active;
    // The label keeps the colour it was given and needs the new one here. The box reads active_
    // when it paints, so for it a repaint is enough.
    text_->setColour(active ? NembitTheme::onInk() : NembitTheme::ink());
    update();
}

void NembitInitialsTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The active tile passes a transparent outline instead of the rule colour, so its ink fill
    // shows no edge line.
    NembitPainting::box(painter, QRectF(0, 0, size_, size_), NembitPainting::controlRadius,
                        active_ ? NembitTheme::ink() : NembitTheme::sunken(),
                        active_ ? QColor(Qt::transparent) : NembitTheme::rule().current(), 1);
}

} // namespace nembit
