#pragma once

#include "ui/kit/NembitTypeSpec.h"

#include <QFont>
#include <QStringList>

#include <optional>

namespace nembit {

// The application's own serif and the system faces.
class NembitFonts {
public:
    enum class SystemKind { plain, serif, monospaced };

    static constexpr const char* fileNames[2] = {"Newsreader-VF", "Newsreader-Italic-VF"};

    // Registers both font files found in `folders` for this process only; true
    // only when both count as registered (a file already registered counts).
    static bool registerAppFonts(const QStringList& folders);
    // The one-time registration from the application's resource folders.
    static bool fontsRegistered();
    static QStringList resourceFolders();

    // The application serif, or nothing when its files are not registered or
    // the font system substituted another family.
    static std::optional<QFont> newsreaderFont(bool italic, double size, double weight);
    static QFont systemFontForFace(SystemKind kind, double size, NembitFontWeight weight);

    static QFont::Weight qtWeight(NembitFontWeight weight);
    // Sizes are in points, drawn as logical pixels.
    static void setSize(QFont& font, double size);
};

} // namespace nembit
