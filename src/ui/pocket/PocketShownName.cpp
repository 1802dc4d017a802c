#include "ui/pocket/PocketShownName.h"

#include "base/Text.h"

namespace nembit {

QString PocketShownName::of(const std::string& name) {
    std::string clean = text::withoutControls(name);
    // A name is one line: the line breaks and tabs that survive become spaces.
    for (char& c : clean)
        if (c == '\n' || c == '\t') c = ' ';
    std::string cut = text::prefixOfCharacters(clean, maxCharacters);
    if (cut.size() < clean.size()) cut += "\u2026";
    return QString::fromStdString(cut);
}

} // namespace nembit
