/*
 * Builds a horizontal row whose parts are settled once, in the constructor: an optional part that
 * is not given adds no child, and its pointer stays null. The texts are handed theme colours when
 * they are made, while the symbol is a finished pixmap, so restyle has to draw it again whenever
 * the appearance tracker reports a change.
 */
#include "ui/kit/NembitRow.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace nembit {

NembitRow::NembitRow(const QString& title, const std::optional<QString>& subtitle,
                     const std::optional<QString>& systemImage, const std::optional<QString>& value,
                     QWidget* trailing, QWidget* parent)
    : QWidget(parent), systemImage_(systemImage) {
    setMinimumHeight(NembitPainting::controlHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // What counts is that a name was given, so even an empty one takes up the 24 wide column.
    if (systemImage_) {
        symbol_ = new QLabel(this);
        symbol_->setFixedWidth(24);
        symbol_->setAlignment(Qt::AlignCenter);
        row->addWidget(symbol_, 0, Qt::AlignVCenter);
    }
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    title_ = new NembitText(title, NembitTypeSpec::body, NembitTheme::ink(), this);
    lines->addWidget(title_);
    if (subtitle) {
        subtitle_ = new NembitText(*subtitle, NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
        lines->addWidget(subtitle_);
    }
    // The stretch of 1 gives the lines the spare width, which pushes the value and the trailing
    // widget to the far edge.
    row->addLayout(lines, 1);
    // Title and subtitle sit mid-height, level with the symbol and the value.
    row->setAlignment(lines, Qt::AlignVCenter);
    row->addSpacing(8);
    if (value) {
        value_ = new NembitText(*value, NembitTypeSpec::callout, NembitTheme::inkSecondary(), this);
        value_->setSingleLine(true);
        value_->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
        // With the Minimum policy the size hint is also the least width, so the title and subtitle
        // give way before the value does.
        value_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
        row->addWidget(value_, 0, Qt::AlignVCenter);
    }
    if (trailing) {
        // The row becomes the parent of the widget passed in, which is then deleted with the row.
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    restyle();
}

void NembitRow::restyle() {
    if (!symbol_) return;
    // The pixmap has its colour and pixel ratio fixed when it is drawn, so a change of either
    // needs a new one.
    symbol_->setPixmap(NembitSymbol::pixmap(*systemImage_, NembitTheme::inkSecondary(),
                                            NembitPainting::symbolSize(NembitTypeSpec::body.size),
                                            devicePixelRatioF()));
}

void NembitRow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (appearance_.changed(event)) restyle();
}

} // namespace nembit
