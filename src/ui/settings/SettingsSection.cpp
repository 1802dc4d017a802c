/*
 * Stacks a header line, a card and optional fine print in one column with 8 points between them.
 * The constructor fixes that frame; `add` then only reaches the column inside the card, so
 * children appear in call order and the fine print stays below them.
 */
#include "ui/settings/SettingsSection.h"

#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace nembit {

SettingsSection::SettingsSection(const QString& title, const std::optional<QString>& footer, QWidget* accessory,
                                 QWidget* parent)
    : QWidget(parent), accessory_(accessory) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    label_ = new NembitSectionLabel(title, this);
    // The label takes the room, so it stays on one line; the accessory keeps 8 points from it.
    header->setSpacing(8);
    // Both header items align to the bottom, so a taller accessory shares its lower edge with the
    // label.
    header->addWidget(label_, 1, Qt::AlignBottom);
    if (accessory_) header->addWidget(accessory_, 0, Qt::AlignBottom);
    column->addLayout(header);

    auto* inside = new QWidget;
    content_ = new QVBoxLayout(inside);
    content_->setContentsMargins(0, 0, 0, 0);
    // No spacing here: neighbouring children touch, and the gaps seen are the children's own
    // margins.
    content_->setSpacing(0);
    card_ = new NembitCard(inside, 0, true, this);
    column->addWidget(card_);
    // An empty footer string still makes a text view; only an absent one leaves `footer_` null.
    if (footer) {
        footer_ = new NembitText(*footer, NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
        footer_->setWordWrap(true);
        column->addWidget(footer_);
    }
}

void SettingsSection::add(QWidget* child) { content_->addWidget(child); }

} // namespace nembit
