/*
 * Lays out and paints the bands at the top and the bottom of a sheet. Both take their padding and
 * their hairline from the same two helpers, so a change there moves them together. The header
 * paints only its line, while the footer fills its background first and draws the line over it.
 */
#include "ui/transcript/SheetHeader.h"

#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace nembit {

namespace {

// Both bands pad their content alike.
constexpr int horizontalPadding = 20;
constexpr int verticalPadding = 12;

void pad(QBoxLayout* layout) {
    // The order is left, top, right, bottom, so this gives 20, 12, 20, 12.
    layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
}

// The hairline is drawn over the band's own edge, so it adds nothing to its height.
void drawRule(QWidget* band, bool atBottom) {
    // Rows count from 0: in a band 50 high the bottom line lies at y 49, the top one at y 0.
    QPainter painter(band);
    painter.fillRect(QRect(0, atBottom ? band->height() - 1 : 0, band->width(), 1), NembitTheme::rule().current());
}

} // namespace

SheetHeader::SheetHeader(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
                               QWidget* parent)
    : QWidget(parent), trailing_(trailing) {
    setObjectName(QStringLiteral("SheetHeader"));
    auto* row = new QHBoxLayout(this);
    pad(row);
    row->setSpacing(12);

    auto* block = new QVBoxLayout;
    block->setSpacing(2);
    title_ = new NembitText(title, NembitTypeSpec::title3, NembitTheme::ink(), this);
    title_->setSingleLine(true);
    // An ignored width keeps a long title from widening the sheet; it gets whatever room the row
    // has left.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    block->addWidget(title_);
    // An empty string still makes a view, which setSubtitle can fill later; only a missing one
    // leaves the pointer null.
    if (subtitle) {
        subtitle_ = new NembitText(*subtitle, NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
        subtitle_->setSingleLine(true);
        subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        block->addWidget(subtitle_);
    }
    row->addLayout(block, 1);
    if (trailing_) {
        // The flexible gap before the trailing view is never under 12 points.
        row->addSpacing(12);
        // The header becomes the parent and so deletes the trailing view along with itself.
        trailing_->setParent(this);
        row->addWidget(trailing_, 0, Qt::AlignTop);
    }
}

void SheetHeader::setTitle(const QString& title) { title_->setPlainText(title); }

void SheetHeader::setSubtitle(const QString& subtitle) {
    if (subtitle_) subtitle_->setPlainText(subtitle);
}

void SheetHeader::paintEvent(QPaintEvent*) { drawRule(this, true); }

SheetFooter::SheetFooter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SheetFooter"));
    row_ = new QHBoxLayout(this);
    pad(row_);
    row_->setSpacing(8);
}

void SheetFooter::paintEvent(QPaintEvent*) {
    {
        // The inner block ends this painter before drawRule opens another, as a widget can have
        // only one active at a time. Filling after the line would cover it.
        QPainter painter(this);
        painter.fillRect(rect(), NembitTheme::paper().current());
    }
    drawRule(this, false);
}

} // namespace nembit
