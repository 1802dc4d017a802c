/*
 * Draws a rounded chip holding a row of optional colour swatch, optional symbol and one line of
 * text. The constructor builds the row once, and restyle() then colours the text and symbol to
 * suit the selected state, while paintEvent() reads the same state for the ground behind them.
 * Selection and appearance changes both go through restyle(), which also asks for a repaint.
 */
#include "ui/kit/NembitTag.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace nembit {

namespace {

class Swatch : public QWidget {
public:
    Swatch(QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(NembitPainting::rounded(QRectF(0, 0, 7, 7), 1), colour_);
    }

private:
    QColor colour_;
};

} // namespace

NembitTag::NembitTag(const QString& text, const std::optional<QString>& systemImage, bool selected,
                     const std::optional<QColor>& swatch, QWidget* parent)
    : QWidget(parent), systemImage_(systemImage), selected_(selected) {
    setMinimumHeight(28);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(6);
    if (swatch) {
        swatch_ = new Swatch(*swatch, this);
        row->addWidget(swatch_, 0, Qt::AlignVCenter);
    }
    if (systemImage_) {
        symbol_ = new QLabel(this);
        row->addWidget(symbol_, 0, Qt::AlignVCenter);
    }
    text_ = new NembitText(text, NembitTypeSpec::footnote, NembitTheme::ink(), this);
    text_->setWeight(500);
    text_->setSingleLine(true);
    text_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    // Comes last because restyle() uses text_ and, if an image was named, symbol_.
    restyle();
}

// The vertical policy is Fixed, so a layout takes its height from this hint. A row that asks for
// 60 by 19 is raised to 60 by 28, the width left alone.
QSize NembitTag::sizeHint() const { return QWidget::sizeHint().expandedTo(QSize(0, minimumHeight())); }

void NembitTag::setSelected(bool selected) {
    selected_ = selected;
    restyle();
}

void NembitTag::restyle() {
    // Both choices are references to lasting theme entries. NembitText keeps the address it is
    // given, so a temporary colour here would leave it dangling.
    const NembitDynamicColour& ink = selected_ ? NembitTheme::onInk() : NembitTheme::ink();
    text_->setColour(ink);
    if (symbol_) {
        const int size = NembitPainting::symbolSize(NembitTypeSpec::footnote.size, true);
        // The pixmap has its colour drawn in, so unlike the text it must be made again for each
        // change of ink.
        symbol_->setPixmap(NembitSymbol::pixmap(*systemImage_, ink, size, devicePixelRatioF()));
    }
    update();
}

void NembitTag::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (appearance_.changed(event)) restyle();
}

void NembitTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    NembitPainting::box(painter, rect(), NembitPainting::controlRadius,
                        selected_ ? NembitTheme::ink() : NembitTheme::surface(),
                        selected_ ? QColor(Qt::transparent) : NembitTheme::rule().current(), 1);
}

} // namespace nembit
