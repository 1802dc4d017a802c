#pragma once

#include <QString>

#include <string>
#include <string_view>

class QComboBox;
class QLineEdit;
class QWidget;

namespace nembit {

class NembitDynamicColour;
class NembitText;
struct NembitTypeSpec;

// The small pieces the settings panes build their forms from.
namespace settingsFields {
inline QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
inline std::string s(const QString& text) { return text.toStdString(); }
// A word-wrapped text in the kit's style.
NembitText* wrapped(const QString& text, const NembitTypeSpec& spec, const NembitDynamicColour& colour);
// A plain field with the kit's look; `secret` hides what is typed.
QLineEdit* field(const QString& name, const QString& placeholder, bool secret = false);
// A picker as wide as its longest item, following its items as they change.
QComboBox* sizedPicker(QWidget* parent = nullptr);
} // namespace settingsFields

// The one look of a text field at the trailing end of a settings row: no
// border or background, the callout type in ink (a font the caller set on the
// field stays), text flush with the trailing edge, never wider than
// `maxWidth`. Gives the field back.
QLineEdit* styledSettingsTextField(QLineEdit* field, int maxWidth);
// The same look for a field whose text is hidden as it is typed.
QLineEdit* styledSettingsSecureField(QLineEdit* field, int maxWidth);

} // namespace nembit
