/*
 * Shows a short note as a row of an optional symbol, the text and an optional trailing widget,
 * with a bar 2 wide painted down its left edge. The tone picks one theme colour, which restyle
 * gives to the symbol and the palette, while the text gets it from the constructor and setTone. A
 * change of tone, symbol or appearance ends in restyle, because the symbol's pixmap is drawn in a
 * fixed colour and cannot follow by itself.
 */
#include "ui/kit/NembitNotice.h"

#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace nembit {

const NembitDynamicColour& NembitNotice::colour(Tone tone) {
    switch (tone) {
    case Tone::warn: return NembitTheme::warn();
    case Tone::affirm: return NembitTheme::affirm();
    case Tone::neutral: return NembitTheme::inkSecondary();
    }
    return NembitTheme::inkSecondary();
}

NembitNotice::NembitNotice(const QString& text, Tone tone, const std::optional<QString>& systemImage,
                           QWidget* trailing, QWidget* parent)
    : QWidget(parent), tone_(tone), systemImage_(systemImage) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 0, 4);
    row->setSpacing(8);
    if (systemImage_) {
        symbol_ = new QLabel(this);
        row->addWidget(symbol_, 0, Qt::AlignTop);
    }
    text_ = new NembitText(text, NembitTypeSpec::callout, colour(tone), this);
    row->addWidget(text_, 1, Qt::AlignTop);
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignTop);
    }
    restyle();
}

void NembitNotice::setText(const QString& text) {
    // Compared before the text is replaced. The accessible name is set before the announcement,
    // and the same text given again is not announced.
    const bool changed = text != text_->plainText();
    text_->setPlainText(text);
    if (!announced_) return;
    setAccessibleName(text);
    if (changed) NembitAccessibility::announce(this);
}

void NembitNotice::setAnnounced(bool announced) {
    // Goes one way: once announced, a notice stays so, and false changes nothing.
    if (announced_ == announced || !announced) return;
    announced_ = true;
    NembitAccessibility::markNotification(this);
    // Read whole as the notice's name, not again as a label inside it.
    NembitAccessibility::hide(text_);
    setAccessibleName(text_->plainText());
    setFocusPolicy(Qt::TabFocus);
}

void NembitNotice::setTone(Tone tone) {
    tone_ = tone;
    text_->setColour(colour(tone));
    restyle();
}

void NembitNotice::setSystemImage(const QString& name) {
    // Only a notice made with a symbol has a place for one.
    if (!symbol_) return;
    systemImage_ = name;
    restyle();
}

void NembitNotice::restyle() {
    if (symbol_) {
        const int size = NembitPainting::symbolSize(NembitTypeSpec::callout.size);
        // symbol_ exists only if the constructor was given an image name, and setSystemImage just
        // replaces that name, so systemImage_ holds a value here.
        symbol_->setPixmap(NembitSymbol::pixmap(*systemImage_, colour(tone_), size, devicePixelRatioF()));
        // Sits on the first line of the text.
        symbol_->setFixedHeight(text_->fontMetrics().height());
    }
    QPalette p = palette();
    // Children without colours of their own inherit these, a trailing widget included.
    p.setColor(QPalette::WindowText, colour(tone_).current());
    p.setColor(QPalette::ButtonText, colour(tone_).current());
    setPalette(p);
    update();
}

void NembitNotice::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (appearance_.changed(event)) restyle();
}

void NembitNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, 2, height()), colour(tone_).current());
}

} // namespace nembit
