/*
 * Puts a column of children inside a scroll area, and that area inside the page's own layout
 * without margins. A stretch stays last in the column, so short pages keep their children at the
 * top. The tint is stored in the palette as plain colours, so it is applied at construction and
 * again when the application palette changes.
 */
#include "ui/settings/SettingsPage.h"

#include "ui/kit/NembitTheme.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nembit {

namespace {

// Toggles, pickers and selections take the ink instead of the desktop's accent.
void tintWithInk(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Highlight, NembitTheme::ink().current());
    palette.setColor(QPalette::HighlightedText, NembitTheme::paper().current());
    widget->setPalette(palette);
}

} // namespace

SettingsPage::SettingsPage(QWidget* parent) : NembitPaper(parent) {
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(20);
    column_->addStretch(1);
    scroll_ = paperScrollArea(content, this);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    tintWithInk(this);
}

// With two children the column counts three items, so the next child goes in at index 2, ahead of
// the stretch.
void SettingsPage::add(QWidget* child) { column_->insertWidget(column_->count() - 1, child); }

void SettingsPage::changeEvent(QEvent* event) {
    NembitPaper::changeEvent(event);
    // Setting a widget's palette raises PaletteChange, not this event, so tinting here does not
    // trigger itself.
    if (event->type() == QEvent::ApplicationPaletteChange) tintWithInk(this);
}

} // namespace nembit
