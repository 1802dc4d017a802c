/*
 * Holds one wrapping text in a padded column and passes later changes of wording or colour to that
 * same text, so a note can turn from explanation to error without being rebuilt.
 */
#include "ui/settings/SettingsNote.h"

#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QVBoxLayout>

namespace nembit {

SettingsNote::SettingsNote(const QString& text, const NembitDynamicColour& tone, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    // The top margin is 0, so any gap above comes from whatever precedes the note.
    column->setContentsMargins(16, 0, 16, 12);
    text_ = new NembitText(text, NembitTypeSpec::footnote, tone, this);
    text_->setWordWrap(true);
    column->addWidget(text_);
}

void SettingsNote::setText(const QString& text) { text_->setPlainText(text); }

void SettingsNote::setTone(const NembitDynamicColour& tone) { text_->setColour(tone); }

} // namespace nembit
