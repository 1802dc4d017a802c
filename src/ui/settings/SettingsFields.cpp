#include "ui/settings/SettingsFields.h"

#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitText.h"

#include <QLineEdit>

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

} // namespace settingsFields

} // namespace nembit
