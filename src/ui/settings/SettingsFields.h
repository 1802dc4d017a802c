#pragma once

#include <QString>

#include <string>
#include <string_view>

class QLineEdit;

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
} // namespace settingsFields

} // namespace nembit
