/*
 * Wraps one text view in a layout without margins and gives the widget itself the same words as
 * its accessible name.
 */
#include "ui/kit/NembitSectionLabel.h"

#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"

#include <QVBoxLayout>


namespace nembit {

NembitSectionLabel::NembitSectionLabel(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    text_ = new NembitText(text, NembitTypeSpec::footnoteStrong, NembitTheme::inkSecondary(), this);
    layout->addWidget(text_);
    NembitAccessibility::install();
    // Set once: nothing in this class updates the name if the text view is later given other
    // words.
    setAccessibleName(text);
}

} // namespace nembit
