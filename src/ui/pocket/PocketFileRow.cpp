/*
 * Paints one list row by hand, with the delete button as its only child widget. The heights and
 * offsets used for the size hints, the button's place and the painting all describe one fixed
 * layout, so they have to change together. setMark stores its text and asks for a repaint;
 * paintEvent then shares the second line between the detail and the mark.
 */
#include "ui/pocket/PocketFileRow.h"

#include "ui/kit/NembitPlainText.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QPainter>

#include <algorithm>
#include <QToolButton>

namespace nembit {

namespace {
// Padding, title, gap, detail, padding and the rule, 56 in all. The rule is drawn at the top, so
// the title starts at 1 + 8 = 9 and the detail at 9 + 20 + 2 = 31, the offsets paintEvent uses.
constexpr int kHeight = 8 + 20 + 2 + 17 + 8 + 1;

const QFont& titleFont() {
    static const QFont font = NembitTypeModifier(NembitTypeSpec::callout).font();
    return font;
}
const QFont& detailFont() {
    static const QFont font = NembitTypeModifier(NembitTypeSpec::mono).font();
    return font;
}
// Drawn once per colour, not once per row.
QIcon trashIcon() {
    static QRgb colour = 0;
    static QIcon icon;
    const QColor warn = NembitTheme::warn().current();
    // The null test forces the first drawing whatever the colour; after that only a changed
    // warning colour draws the icon again.
    if (icon.isNull() || warn.rgba() != colour) {
        colour = warn.rgba();
        icon = NembitSymbol::icon(QStringLiteral("trash"), warn, 16);
    }
    return icon;
}

} // namespace

PocketFileRow::PocketFileRow(const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent), title_(title), detail_(detail) {
    setObjectName(QStringLiteral("devicesFileRow"));
    setAccessibleName(title);
    // A plain button: the warning-coloured symbol in a 32-point square that takes clicks all over.
    delete_ = new QToolButton(this);
    delete_->setObjectName(QStringLiteral("devicesDeleteFile"));
    delete_->setAutoRaise(true);
    delete_->setIcon(trashIcon());
    delete_->setIconSize(QSize(16, 16));
    delete_->setFixedSize(32, 32);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PocketFileRow::setMark(const QString& mark, const QString& why) {
    mark_ = mark;
    // Why comes from the card: a tip of plain text.
    NembitPlainText::setToolTip(this, why);
    // The tip follows `why` even when the mark is empty, so clearing a mark completely takes an
    // empty `why` as well.
    setAccessibleDescription(mark.isEmpty() ? QString() : mark + QStringLiteral(". ") + why);
    update();
}

QSize PocketFileRow::sizeHint() const { return {320, kHeight}; }
QSize PocketFileRow::minimumSizeHint() const { return {120, kHeight}; }

void PocketFileRow::resizeEvent(QResizeEvent*) {
    // Centred below the rule: (56 - 1 - 32) / 2 = 11, so the button's top is at 12.
    delete_->move(width() - delete_->width(), 1 + (height() - 1 - delete_->height()) / 2);
}

void PocketFileRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), 1), NembitTheme::rule().current());
    const int textWidth = width() - delete_->width() - 8;
    // Names from the card are drawn as text, never read as markup.
    painter.setFont(titleFont());
    painter.setPen(NembitTheme::ink().current());
    const QFontMetrics titleMetrics(titleFont());
    painter.drawText(QRect(0, 9, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(title_, Qt::ElideRight, textWidth));
    painter.setFont(detailFont());
    const QFontMetrics detailMetrics(detailFont());
    int detailWidth = textWidth;
    if (!mark_.isEmpty()) {
        const QString mark = detailMetrics.elidedText(QStringLiteral("\u00B7 ") + mark_, Qt::ElideRight, textWidth / 2);
        const int markWidth = detailMetrics.horizontalAdvance(mark);
        // The mark is measured first and the detail gets what is left. With a text width of 280
        // and a mark of 60, the detail has at most 214 and the mark runs from 220 to 280; a detail
        // of 100 pulls the mark in to 106. The lower bound of 0 keeps a very narrow row from
        // giving a negative width.
        detailWidth = std::max(0, std::min(textWidth - markWidth - 6, detailMetrics.horizontalAdvance(detail_)));
        painter.setPen(NembitTheme::warn().current());
        painter.drawText(QRect(detailWidth + 6, 31, markWidth, 17), Qt::AlignLeft | Qt::AlignVCenter, mark);
    }
    painter.setPen(NembitTheme::inkSecondary().current());
    painter.drawText(QRect(0, 31, detailWidth, 17), Qt::AlignLeft | Qt::AlignVCenter,
                     detailMetrics.elidedText(detail_, Qt::ElideRight, detailWidth));
}

} // namespace nembit
