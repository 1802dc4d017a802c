/*
 * Builds a centred row of checkable buttons from the tab list and keeps their checked state,
 * symbol, font and text colour in step with one selected index. A click goes through setSelection
 * and then emits selected, while a call to setSelection from code changes the look without
 * emitting. No tab is selected until the first such call.
 */
#include "ui/settings/SettingsTabBar.h"

#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace nembit {

SettingsTabBar::SettingsTabBar(std::vector<Tab> tabs, QWidget* parent) : QWidget(parent), tabs_(std::move(tabs)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(4);
    row->addStretch(1);
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        auto* button = new QToolButton(this);
        button->setText(tabs_[i].title);
        button->setAccessibleName(tabs_[i].title);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setIconSize(QSize(22, 22));
        button->setMinimumWidth(84);
        button->setFocusPolicy(Qt::TabFocus);
        // Clicking the tab that is already selected emits again, so receivers must accept a
        // repeat.
        connect(button, &QToolButton::clicked, this, [this, i] {
            setSelection(static_cast<int>(i));
            Q_EMIT selected(static_cast<int>(i));
        });
        buttons_.push_back(button);
        row->addWidget(button);
    }
    row->addStretch(1);
    // A reader names the list as Tab enters it, before the tab.
    setAccessibleName(QStringLiteral("Settings sections"));
    NembitAccessibility::markTabs(this, QList<QAbstractButton*>(buttons_.begin(), buttons_.end()));
    restyle();
}

void SettingsTabBar::setSelection(int index) {
    // Stored before any restyling, because restyle compares each button with selection_ to choose
    // its colour.
    const int was = std::exchange(selection_, index);
    // Runs even for an unchanged index: a click on the selected tab has just unchecked its button,
    // and this checks it again.
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setChecked(static_cast<int>(i) == index);
    // Only the tabs that change colour draw their symbols again.
    const QFont font = NembitTypeModifier(NembitTypeSpec::footnote, false).font();
    // Going from 0 to 2 redraws those two buttons; the first selection comes from -1, which the
    // range check skips.
    for (int changed : {was, index})
        if (was != index && changed >= 0 && changed < static_cast<int>(buttons_.size()))
            restyle(static_cast<std::size_t>(changed), font);
}

void SettingsTabBar::restyle() {
    const QFont font = NembitTypeModifier(NembitTypeSpec::footnote, false).font();
    for (std::size_t i = 0; i < buttons_.size(); ++i) restyle(i, font);
}

void SettingsTabBar::restyle(std::size_t button, const QFont& font) {
    const bool on = static_cast<int>(button) == selection_;
    const QColor colour = on ? NembitTheme::ink().current() : NembitTheme::inkSecondary().current();
    buttons_[button]->setIcon(NembitSymbol::icon(tabs_[button].symbol, colour, 22));
    buttons_[button]->setFont(font);
    QPalette palette = buttons_[button]->palette();
    palette.setColor(QPalette::ButtonText, colour);
    buttons_[button]->setPalette(palette);
}

void SettingsTabBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Icons and button palettes hold colours resolved when they were set, so every button has to
    // be redone.
    if (event->type() == QEvent::ApplicationPaletteChange) restyle();
}

void SettingsTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colour is looked up at each paint, so restyle leaves this bottom line alone.
    painter.fillRect(QRect(0, height() - 1, width(), 1), NembitTheme::rule().current());
}

} // namespace nembit
