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

    // The serif's static faces (Qt has no variable font axes): the weights and
    // slants the type scale sets it in.
    static constexpr const char* fileNames[5] = {"Newsreader-Regular", "Newsreader-Italic", "Newsreader-Medium",
                                                 "Newsreader-SemiBold", "Newsreader-SemiBoldItalic"};

    // Registers every face file found in `folders` for this process only; true
    // only when all count as registered (a file already registered counts).
    static bool registerAppFonts(const QStringList& folders);
    // The one-time registration from the application's resource folders; the
    // app does it at start.
    static bool fontsRegistered();
    static QStringList resourceFolders();

    // The weight of the face that sets `weight`: regular below 450, medium
    // below 550, semibold above; an italic is regular or semibold.
    static int faceWeight(double weight, bool italic);
    // The application serif, or nothing when its files are not registered or
    // the font system substituted another family.
    static std::optional<QFont> newsreaderFont(bool italic, double size, double weight);
    static QFont systemFontForFace(SystemKind kind, double size, NembitFontWeight weight);

    static QFont::Weight qtWeight(NembitFontWeight weight);
    // Sizes are in points, drawn as logical pixels.
    static void setSize(QFont& font, double size);
};

} // namespace nembit
