/*
 * Makes and dresses the form widgets of the settings panes. One group creates new widgets and
 * hands them back for the caller to place; the other restyles a line edit the caller already has
 * and returns the same pointer, so the call can sit inside a larger expression. Colours are read
 * from the theme at the time of the call.
 */
#include "ui/settings/SettingsFields.h"

#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

namespace nembit {

namespace settingsFields {

NembitText* wrapped(const QString& text, const NembitTypeSpec& spec, const NembitDynamicColour& colour) {
    auto* view = new NembitText(text, spec, colour);
    view->setWordWrap(true);
    return view;
}

QLineEdit* field(const QString& name, const QString& placeholder, bool secret) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    if (secret) edit->setEchoMode(QLineEdit::Password);
    NembitFieldModifier::styleField(edit);
    return edit;
}

// The size policy is set on the next turn of the event loop. The picker is the timer's context, so
// the call is dropped if the picker is destroyed first.
QComboBox* sizedPicker(QWidget* parent) {
    auto* box = new QComboBox(parent);
    // Until then the picker takes its items' size as it is first shown, which is the same. Following them makes
    // its popup, which the page's first frame can do without.
    QTimer::singleShot(0, box, [box] { box->setSizeAdjustPolicy(QComboBox::AdjustToContents); });
    return box;
}

} // namespace settingsFields

QLineEdit* styledSettingsTextField(QLineEdit* field, int maxWidth) {
    field->setFrame(false);
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Qt sets WA_SetFont once a font has been set on the widget itself, so the callout font goes
    // only to a field that has none of its own.
    if (!field->testAttribute(Qt::WA_SetFont)) field->setFont(NembitTypeModifier(NembitTypeSpec::callout).font());
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, NembitTheme::ink().current());
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::PlaceholderText, NembitTheme::inkTertiary().current());
    field->setPalette(palette);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setMaximumWidth(maxWidth);
    // SettingsRow looks for the expand flag in this policy: finding it, the row gives its labels
    // no stretch, and the field takes the width they leave, up to `maxWidth`.
    field->setSizePolicy(QSizePolicy::Expanding, field->sizePolicy().verticalPolicy());
    return field;
}

QLineEdit* styledSettingsSecureField(QLineEdit* field, int maxWidth) {
    field->setEchoMode(QLineEdit::Password);
    return styledSettingsTextField(field, maxWidth);
}

} // namespace nembit
